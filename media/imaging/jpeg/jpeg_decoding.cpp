#include "media/imaging/jpeg/jpeg_decoding.h"

#include <fcntl.h>
#include <unistd.h>

// clang-format off
#include <cerrno>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <algorithm>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>

#include "media/imaging/jpeg/exif_orientation.h"
#include "os/log/log.h"

using os::Level;
using os::Log;

namespace media::imaging {
namespace {

// Large reads: a camera picture is megabytes, and libjpeg's own file source reads 4 KiB.
constexpr size_t kReadSize = size_t{64} * 1024;
constexpr int kApp1 = JPEG_APP0 + 1;
constexpr unsigned kMaxMarkerBytes = 0xFFFF;

// The file libjpeg reads from. A file that ends before its picture does is refused, as
// libvips' loader refused it, rather than shown with a grey end.
struct Reader {
  jpeg_source_mgr source;  // first: libjpeg hands it back as this
  int fd = -1;
  JOCTET buffer[kReadSize];
};

boolean FillBuffer(j_decompress_ptr info) {
  auto* reader = reinterpret_cast<Reader*>(info->src);
  ssize_t count = 0;
  do {
    count = read(reader->fd, reader->buffer, sizeof reader->buffer);
  } while (count < 0 && errno == EINTR);
  if (count < 0) ERREXIT(info, JERR_FILE_READ);
  if (count == 0) ERREXIT(info, JERR_INPUT_EOF);
  reader->source.next_input_byte = reader->buffer;
  reader->source.bytes_in_buffer = static_cast<size_t>(count);
  return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = info->src;
  while (count > static_cast<long>(source->bytes_in_buffer)) {
    count -= static_cast<long>(source->bytes_in_buffer);
    FillBuffer(info);
  }
  source->next_input_byte += count;
  source->bytes_in_buffer -= static_cast<size_t>(count);
}

void NoAction(j_decompress_ptr) {}

// libjpeg's errors leave through a longjmp back to Decode::Run; its warnings (damaged
// data it decodes around) go to the debug log.
struct Failure {
  jpeg_error_mgr manager;  // first: libjpeg hands it back as this
  jmp_buf escape;
};

[[noreturn]] void Escape(j_common_ptr info) { longjmp(reinterpret_cast<Failure*>(info->err)->escape, 1); }

void LogWarning(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  info->err->format_message(info, text);
  Log(Level::Debug, "imaging: libjpeg: %s", text);
}

// One decoding. Run holds nothing with a destructor, since an error longjmps back into it.
struct Decode {
  jpeg_decompress_struct info;
  Failure failure;
  Reader reader;
  char message[JMSG_LENGTH_MAX];

  ~Decode() {
    jpeg_destroy_decompress(&info);
    if (reader.fd >= 0) close(reader.fd);
  }

  // False, with `message`, when the file cannot be opened.
  bool Open(const std::string& hostPath) {
    reader.fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader.fd < 0) {
      std::snprintf(message, sizeof message, "cannot open: %s", std::generic_category().message(errno).c_str());
      return false;
    }
    reader.source.init_source = NoAction;
    reader.source.fill_input_buffer = FillBuffer;
    reader.source.skip_input_data = SkipInput;
    reader.source.resync_to_restart = jpeg_resync_to_restart;
    reader.source.term_source = NoAction;
    return true;
  }

  void SetUp() {
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = Escape;
    failure.manager.output_message = LogWarning;
  }

  // Reads the header, keeping the APP1 segments (EXIF among them).
  bool ReadHeader() {
    SetUp();
    if (setjmp(failure.escape)) {
      failure.manager.format_message(reinterpret_cast<j_common_ptr>(&info), message);
      return false;
    }
    jpeg_create_decompress(&info);
    info.src = &reader.source;
    jpeg_save_markers(&info, kApp1, kMaxMarkerBytes);
    jpeg_read_header(&info, TRUE);
    return true;
  }

  JpegDecoding Run(int shrink, JpegRowSink& sink) {
    SetUp();
    if (setjmp(failure.escape)) {
      failure.manager.format_message(reinterpret_cast<j_common_ptr>(&info), message);
      return JpegDecoding::Failed;
    }
    jpeg_create_decompress(&info);
    info.src = &reader.source;
    jpeg_read_header(&info, TRUE);
    switch (info.jpeg_color_space) {
      case JCS_GRAYSCALE:
        info.out_color_space = JCS_GRAYSCALE;
        break;
      case JCS_YCbCr:
      case JCS_RGB:
        info.out_color_space = JCS_RGB;
        break;
      default:
        return JpegDecoding::Unsupported;
    }
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(shrink);
    jpeg_start_decompress(&info);

    if (!sink.Begin(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                    info.output_components)) {
      std::snprintf(message, sizeof message, "no room for the picture");
      return JpegDecoding::Failed;
    }
    // The lines are all there once the last is read: what follows in the file (its end
    // marker among it) is not needed.
    while (info.output_scanline < info.output_height) {
      JSAMPROW rows[JpegRowSink::kRowsAtOnce];
      const unsigned first = info.output_scanline;
      const unsigned count = std::min<unsigned>(JpegRowSink::kRowsAtOnce, info.output_height - first);
      for (unsigned row = 0; row < count; ++row) rows[row] = sink.Row(static_cast<int>(first + row));
      // libjpeg may give fewer rows than asked for; they are handed on as they come.
      const unsigned read = jpeg_read_scanlines(&info, rows, count);
      if (read > 0) sink.Filled(static_cast<int>(first + read - 1));
    }
    return JpegDecoding::Decoded;
  }
};

// True when the file begins as every JPEG does.
bool BeginsAsJpeg(int fd) {
  unsigned char start[2];
  return pread(fd, start, sizeof start, 0) == sizeof start && start[0] == 0xFF && start[1] == 0xD8;
}

// The orientation the first EXIF segment among the markers kept gives; 1 when none does.
int OrientationIn(jpeg_saved_marker_ptr marker) {
  constexpr std::string_view kExif("Exif\0\0", 6);
  for (; marker; marker = marker->next) {
    std::span<const uint8_t> data(marker->data, marker->data_length);
    if (marker->marker == kApp1 && data.size() >= kExif.size() && std::equal(kExif.begin(), kExif.end(), data.begin()))
      return ExifOrientation(data.subspan(kExif.size()));
  }
  return 1;
}

}  // namespace

JpegHeaderRead ReadJpegHeader(const std::string& hostPath) {
  auto decode = std::make_unique<Decode>();
  if (!decode->Open(hostPath) || !BeginsAsJpeg(decode->reader.fd)) return {};
  if (!decode->ReadHeader()) {
    Log(Level::Debug, "imaging: cannot read the header: %s: %s", hostPath.c_str(), decode->message);
    return {.isJpeg = true, .header = std::nullopt};
  }
  const jpeg_decompress_struct& info = decode->info;
  const int width = static_cast<int>(info.image_width);
  const int height = static_cast<int>(info.image_height);
  if (static_cast<double>(width) * height > kMaxPixels) {
    Log(Level::Debug, "imaging: %s has more than 100 megapixels (%dx%d)", hostPath.c_str(), width, height);
    return {.isJpeg = true, .header = std::nullopt};
  }
  const int orientation = OrientationIn(info.marker_list);
  const bool swap = orientation >= 5;
  return {.isJpeg = true,
          .header = PictureHeader{ImageFormat::Jpeg, swap ? height : width, swap ? width : height, orientation}};
}

JpegDecoding DecodeJpeg(const std::string& hostPath, int shrink, JpegRowSink& sink, std::string& error) {
  auto decode = std::make_unique<Decode>();
  JpegDecoding outcome = JpegDecoding::Failed;
  if (decode->Open(hostPath)) outcome = decode->Run(shrink, sink);
  if (outcome == JpegDecoding::Failed) error = hostPath + ": " + decode->message;
  return outcome;
}

}  // namespace media::imaging
