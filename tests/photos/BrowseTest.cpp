// A TiVo's walk through the photo tree over a real connection: every folder URL a
// listing hands out lists again, and every photo URL fetches a JPEG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <iterator>
#include <set>

#include "tests/photos/PhotoFixtures.h"
#include "tests/support/ConnectionHarness.h"
#include "tivo/TextCodecs.h"

namespace {

using testing_support::ListingUrls;
using testing_support::RequestFrom;

// What a TiVo's walk from the share's root finds: the folder URLs it listed, and the
// photos (by the last part of their URL) that came back as JPEGs or were refused with
// an error status.
struct Walk {
  std::set<std::string> listed, sent, unanswered;
  std::string listings;  // every listing's reply, one after the other
};

Walk WalkFromRoot(const std::shared_ptr<Photos>& photos) {
  Walk walk;
  std::deque<std::string> folders = {"/TiVoConnect?Command=QueryContainer&Container=Photos%20on%20Test"};
  while (!folders.empty()) {
    std::string target = folders.front();
    folders.pop_front();
    std::string listing = RequestFrom(photos, target);
    EXPECT_TRUE(listing.starts_with("HTTP/1.0 200 OK\r\n")) << target;
    walk.listed.insert(target);
    walk.listings += listing;
    for (const std::string& url : ListingUrls(listing)) {
      if (url.starts_with("/TiVoConnect?")) {
        folders.push_back(url);
        continue;
      }
      // A library photo's URL is relative to the server's root.
      std::string reply = RequestFrom(photos, (url.starts_with('/') ? url : "/" + url) + "?Width=120&Height=90");
      std::string name = url.substr(url.rfind('/') + 1);
      if (!reply.starts_with("HTTP/1.0 200 OK\r\n")) {
        EXPECT_TRUE(reply.starts_with("HTTP/1.0 415 Unsupported Media Type\r\n")) << url << ": " << reply;
        walk.unanswered.insert(name);
        continue;
      }
      const std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
      auto picture = photo_fixtures::DecodeJpeg(body);
      EXPECT_TRUE(picture && (picture->width == 120 || picture->height == 90)) << url;
      EXPECT_EQ(photo_fixtures::TivoReadableProblem(body), "") << url;
      walk.sent.insert(name);
    }
  }
  return walk;
}

TEST(Browse, EveryHandedOutUrlAnswers) {
  photo_fixtures::PhotoTree tree;
  const std::string odd = tree.Host("/var/mobile/Media/DCIM/103 ODD");
  photo_fixtures::WritePicture(odd + "/A&B.JPG", 40, 30, photo_fixtures::kGrey);
  photo_fixtures::WritePicture(odd + "/Q?.JPG", 40, 30, photo_fixtures::kGrey);
  photo_fixtures::WritePicture(odd + "/T&J?/C+D.JPG", 40, 30, photo_fixtures::kGrey);
  Walk walk = WalkFromRoot(tree.LoadedPhotos());
  EXPECT_EQ(walk.listed.size(), 11u) << "the root, five albums and five camera directories";
  EXPECT_EQ(walk.sent,
            (std::set<std::string>{"1", "2", "3", "4", "5", "ANIM.GIF", "IMG_0001.JPG", "IMG_0002.PNG", "WIDE.PNG",
                                   "img.jpg", "IMG_0003.JPG", "A&B.JPG", "Q%3F.JPG", "C%2BD.JPG"}));
  EXPECT_EQ(walk.unanswered, (std::set<std::string>{"BROKEN.JPG", "FAKE.JPG"}));
}

// Every character that means something in a URL's query, in a folder name and in a
// file name: the folder lists, the photo comes back, and both titles show the name. A
// decomposed name (an "e" and a combining accent) is shown composed and still lists.
TEST(Browse, NamesWithReservedCharactersRoundTrip) {
  photo_fixtures::PhotoTree tree;
  const std::string reserved = "&%+#?;=";
  for (char c : reserved) {
    std::string folder = tree.Host("/var/mobile/Media/DCIM/104 R" + std::string(1, c) + "S");
    photo_fixtures::WritePicture(folder + "/P" + std::string(1, c) + "Q.JPG", 40, 30, photo_fixtures::kGrey);
  }
  photo_fixtures::WritePicture(tree.Host("/var/mobile/Media/DCIM/105 Cafe\u0301/Cafe\u0301.JPG"), 40, 30,
                               photo_fixtures::kGrey);
  Walk walk = WalkFromRoot(tree.LoadedPhotos());
  EXPECT_NE(walk.listings.find("<Title>105 Caf&#233;</Title>"), std::string::npos);
  EXPECT_NE(walk.listings.find("<Title>Caf&#233;</Title>"), std::string::npos);
  EXPECT_TRUE(walk.sent.contains("Cafe%CC%81.JPG"));
  for (char c : reserved) {
    std::string name(1, c);
    EXPECT_NE(walk.listings.find("<Title>104 R" + xmlEncode(name) + "S</Title>"), std::string::npos) << c;
    EXPECT_NE(walk.listings.find("<Title>P" + xmlEncode(name) + "Q</Title>"), std::string::npos) << c;
    EXPECT_TRUE(walk.sent.contains("P" + xmlDecode(fileUrlEncode(name)) + "Q.JPG")) << c;
  }
  EXPECT_EQ(walk.listed.size(), 9u + reserved.size() + 1) << "the root, five albums, three camera directories and ours";
}

// A PNG whose header claims `width` x `height` pixels, with a few bytes of data: a
// decompression bomb.
std::string ClaimedPng(uint32_t width, uint32_t height) {
  auto crc = [](const std::string& bytes) {
    uint32_t c = 0xFFFFFFFF;
    for (unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
    }
    return ~c;
  };
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc(type + data));
  };
  std::string header = be32(width) + be32(height) + std::string("\x08\x00\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
         chunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + chunk("IEND", "");
}

// Every picture format libvips reads, in the camera folder and in the library, named in
// either case: listed, and sent as a JPEG every TiVo shows,
// with the picture's own corner where it belongs. A decompression bomb is refused.
TEST(Browse, EveryPictureFormatIsSentAsJpeg) {
  photo_fixtures::PhotoTree tree;
  const char* const extensions[] = {"HEIC", "HEIF", "AVIF", "WEBP", "TIF", "TIFF"};
  for (const char* extension : extensions) {
    photo_fixtures::WritePicture(tree.Host("/var/mobile/Media/DCIM/106FMT/IMG." + std::string(extension)), 640, 480,
                                 photo_fixtures::kGrey, photo_fixtures::kRed);
    std::string lower = extension;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    photo_fixtures::WritePicture(tree.Host("/var/mobile/Media/Photos/Formats/pic." + lower), 64, 48,
                                 photo_fixtures::kGrey);
  }
  // Phones name their pictures in capitals or small letters.
  photo_fixtures::WritePicture(tree.Host("/var/mobile/Media/DCIM/106FMT/img.heic"), 64, 48, photo_fixtures::kGrey);
  testing_support::WriteHostFile(tree.Host("/var/mobile/Media/DCIM/106FMT/BOMB.PNG"), ClaimedPng(60000, 60000));
  std::shared_ptr<Photos> photos = tree.LoadedPhotos();
  Walk walk = WalkFromRoot(photos);

  for (const char* extension : extensions) {
    const std::string name = "IMG." + std::string(extension);
    EXPECT_TRUE(walk.sent.contains(name)) << name;
    std::string reply = RequestFrom(photos, "/var/mobile/Media/DCIM/106FMT/" + name + "?Width=160&Height=120");
    auto picture = photo_fixtures::DecodeJpeg(reply.substr(reply.find("\r\n\r\n") + 4));
    ASSERT_TRUE(picture) << name;
    EXPECT_EQ(picture->width, 160) << name;
    EXPECT_TRUE(photo_fixtures::Near(picture->Corner("TL"), photo_fixtures::kRed)) << name;
    EXPECT_TRUE(photo_fixtures::Near(picture->Corner("BR"), photo_fixtures::kGrey)) << name;
  }
  // The library's six take the IDs after the tree's five.
  for (const char* id : {"6", "7", "8", "9", "10", "11"}) EXPECT_TRUE(walk.sent.contains(id)) << id;
  EXPECT_TRUE(walk.sent.contains("img.heic"));
  EXPECT_EQ(walk.unanswered, (std::set<std::string>{"BOMB.PNG", "BROKEN.JPG", "FAKE.JPG"}));
  // Beside the tree's own eleven pictures.
  EXPECT_EQ(walk.sent.size(), 11u + 1 + 2 * std::size(extensions));
}

// A transparent picture is drawn onto white, as viewers show it, and a grey one is sent
// with three components, in the camera folder and in the library alike.
TEST(Browse, ClearAndGreyPicturesComeOutAsViewersShowThem) {
  photo_fixtures::PhotoTree tree;
  for (const std::string folder : {"/var/mobile/Media/DCIM/107PIX/", "/var/mobile/Media/Photos/Pix/"}) {
    photo_fixtures::WriteClearPngWithBlackCorner(tree.Host(folder + "LOGO.PNG"), 160, 120);
    photo_fixtures::WriteGreyJpeg(tree.Host(folder + "GREY.JPG"), 160, 120, 100);
  }
  std::shared_ptr<Photos> photos = tree.LoadedPhotos();
  // "Pix" comes second of the albums: its two take the IDs 2 and 3, in name order.
  const std::pair<std::string, std::string> pictures[] = {
      {"/var/mobile/Media/DCIM/107PIX/LOGO.PNG", "logo"},
      {"/var/mobile/Media/DCIM/107PIX/GREY.JPG", "grey"},
      {"/Photos%20on%20Test/Pix/3", "logo"},
      {"/Photos%20on%20Test/Pix/2", "grey"},
  };
  for (const auto& [url, kind] : pictures) {
    std::string reply = RequestFrom(photos, url + "?Width=160&Height=120");
    ASSERT_TRUE(reply.starts_with("HTTP/1.0 200 OK\r\n")) << url << ": " << reply.substr(0, 80);
    const std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
    EXPECT_EQ(photo_fixtures::TivoReadableProblem(body), "") << url;
    std::optional<photo_fixtures::Picture> picture = photo_fixtures::DecodeJpeg(body);
    ASSERT_TRUE(picture) << url;
    if (kind == "logo") {
      const photo_fixtures::Rgb clear = picture->Corner("BR");
      const photo_fixtures::Rgb text = picture->Corner("TL");
      EXPECT_GT(std::min({clear.r, clear.g, clear.b}), 240) << url << ": clear is white";
      EXPECT_LT(std::max({text.r, text.g, text.b}), 20) << url << ": the black stays black";
    } else {
      const photo_fixtures::Rgb grey = picture->Corner("BR");
      EXPECT_NEAR(grey.r, 100, 4) << url;
      EXPECT_NEAR(grey.g, 100, 4) << url;
      EXPECT_NEAR(grey.b, 100, 4) << url;
    }
  }
}

}  // namespace
