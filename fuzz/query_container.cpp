// The query of a QueryContainer command (Container, ItemCount, AnchorItem, AnchorOffset,
// Recurse, SortOrder, RandomSeed, RandomStart, Filter, and the photo size parameters of
// a file request), answered by the real providers over a small library.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "fuzz/ServeRequest.h"
#include "os/device/device.h"
#include "os/fs/fs.h"
#include "prefs/TervanePrefs.h"
#include "service/SharedMedia.h"

namespace {

// An MP3 file with an ID3v2.3 tag holding a title, an artist and an album.
std::string TaggedMp3(const std::string& title, const std::string& artist, const std::string& album) {
  std::string frames;
  // Each frame is a four-letter ID, a four-byte big-endian length, two zero flag bytes and the
  // body, whose first byte is the text encoding, 0.
  for (const auto& [id, text] : {std::pair{"TIT2", title}, std::pair{"TPE1", artist}, std::pair{"TALB", album}}) {
    // The extra one counts the encoding byte: "Dune" gives 5.
    uint32_t length = static_cast<uint32_t>(text.size() + 1);
    frames += id;
    frames += {static_cast<char>(length >> 24),
               static_cast<char>(length >> 16),
               static_cast<char>(length >> 8),
               static_cast<char>(length),
               0,
               0,
               0};
    frames += text;
  }
  // The tag size leaves out the ten-byte header and is stored seven bits to a byte, unlike the
  // plain frame lengths above. Dune, Gulls and Sea make 45 bytes of frames, stored as 0, 0, 0, 45;
  // a size of 200 would be 0, 0, 1, 72.
  uint32_t size = static_cast<uint32_t>(frames.size());
  std::string tag = {'I',
                     'D',
                     '3',
                     3,
                     0,
                     0,
                     static_cast<char>((size >> 21) & 0x7F),
                     static_cast<char>((size >> 14) & 0x7F),
                     static_cast<char>((size >> 7) & 0x7F),
                     static_cast<char>(size & 0x7F)};
  return tag + frames + std::string(417, '\0');
}

// Members are destroyed in reverse order, so providers goes before the prefs and renderSlots it
// was loaded with.
struct Library {
  TervanePrefs prefs;
  RenderSlots renderSlots;
  std::shared_ptr<const ContentProviders> providers;

  Library() {
    os::device::SetNameOverride("fuzz");
    // Path, title, artist and album. The songs share artists and albums in pairs, and the last one
    // carries characters that are special in XML.
    const char* songs[][4] = {{"F00/a.mp3", "Harbour", "Gulls", "Sea"},
                              {"F00/b.mp3", "Dune", "Gulls", "Sea"},
                              {"F01/c.mp3", "Pines", "Woods", "Hill"},
                              {"F01/d.mp3", "Moss & Fern", "Woods", "<Hill>"}};
    for (const auto& song : songs)
      fuzz_support::WritePhoneFile(std::string("/var/mobile/Media/iTunes_Control/Music/") + song[0],
                                   TaggedMp3(song[1], song[2], song[3]));
    fuzz_support::WritePhoneFile("/var/mobile/Library/Downloads/e.mp3", TaggedMp3("Tide", "Gulls", "Sea"));
    // The playlist names the download by path, then repeats its artist, title and album, matching
    // the tag written just above.
    fuzz_support::WritePhoneFile("/var/mobile/Media/Playlists/Mix",
                                 "/var/mobile/Library/Downloads/e.mp3\nGulls\nTide\nSea\n\n\n");
    os::fs::MakeDirectories("/var/mobile/Media/DCIM/100APPLE", 0755);
    os::fs::MakeDirectories("/var/mobile/Media/Photos/Trip", 0755);
    for (const char* name :
         {"/var/mobile/Media/DCIM/100APPLE/IMG_0001.JPG", "/var/mobile/Media/DCIM/100APPLE/IMG_0002.JPG",
          "/var/mobile/Media/Photos/Trip/a.jpg", "/var/mobile/Media/Photos/Trip/b.png"})
      fuzz_support::WritePhoneFile(name, "not decoded by a listing");
    // Loading comes after the files are written, so the providers start from a filled library.
    prefs.LoadPreferences();
    providers = SharedMedia(prefs, os::fs::Process(), library::MusicLibrary::Shared(), renderSlots).Load();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::QuietLog();
  fuzz_support::UseTemporaryDeviceRoot();
  // Built once and kept for the whole process, so every input queries the same library. The device
  // root must already be set, because the constructor writes files below it.
  static Library* library = new Library;
  if (size > 8000) return 0;
  // The bytes go in unescaped, so an input holding a space or a line break can end the target
  // early and spill into the rest of the request head.
  std::string request = "GET /TiVoConnect?" + std::string(fuzz_support::Bytes(data, size)) + " HTTP/1.0\r\n\r\n";
  fuzz_support::ServeRequest(request, &library->prefs, library->providers);
  return 0;
}
