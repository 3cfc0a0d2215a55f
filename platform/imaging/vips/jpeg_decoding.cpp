#include "platform/imaging/vips/jpeg_decoding.h"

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
#include <system_error>
#include <utility>

#include "platform/log/log.h"

namespace platform::imaging {
namespace {

// Large reads: a camera picture is megabytes, and libjpeg's own file source reads 4 KiB.
constexpr size_t kReadSize = size_t{64} * 1024;

// The file libjpeg reads from. A file that ends before its picture does is refused, as
// libvips' loader refused it, rather than shown with a grey end.
struct Reader {
  jpeg_source_mgr source;  // first: libjpeg hands it back as this
  int fd;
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

enum class Outcome { Decoded, Unsupported, Failed };

// One decoding. Run holds nothing with a destructor, since an error longjmps back into it.
struct Decode {
  jpeg_decompress_struct info;
  Failure failure;
  Reader reader;
  char message[JMSG_LENGTH_MAX];

  Outcome Run(int shrink, JpegRowSink& sink) {
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = Escape;
    failure.manager.output_message = LogWarning;
    if (setjmp(failure.escape)) {
      failure.manager.format_message(reinterpret_cast<j_common_ptr>(&info), message);
      return Outcome::Failed;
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
        return Outcome::Unsupported;
    }
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(shrink);
    jpeg_start_decompress(&info);

    if (!sink.Begin(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                    info.output_components)) {
      std::snprintf(message, sizeof message, "%s", vips_error_buffer());
      vips_error_clear();
      return Outcome::Failed;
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
    return Outcome::Decoded;
  }
};

// Rows straight into a libvips memory image.
class InMemory final : public JpegRowSink {
 public:
  bool Begin(int width, int height, int bands) override {
    image_ = vips_image_new_memory();
    vips_image_init_fields(image_, width, height, bands, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           bands == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    return vips_image_write_prepare(image_) == 0;
  }
  uint8_t* Row(int y) override { return VIPS_IMAGE_ADDR(image_, 0, y); }
  void Filled(int) override {}

  // The image, once taken owned by the caller; nothing when Begin was not called.
  std::optional<vips::VImage> Take() {
    if (!image_) return std::nullopt;
    return vips::VImage(std::exchange(image_, nullptr));
  }
  ~InMemory() {
    if (image_) g_object_unref(image_);
  }

 private:
  VipsImage* image_ = nullptr;
};

}  // namespace

bool DecodeJpeg(const std::string& hostPath, int shrink, JpegRowSink& sink) {
  auto decode = std::make_unique<Decode>();
  Reader& reader = decode->reader;
  reader.fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (reader.fd < 0) throw vips::VError("cannot open " + hostPath + ": " + std::generic_category().message(errno));
  reader.source.init_source = NoAction;
  reader.source.fill_input_buffer = FillBuffer;
  reader.source.skip_input_data = SkipInput;
  reader.source.resync_to_restart = jpeg_resync_to_restart;
  reader.source.term_source = NoAction;

  const Outcome outcome = decode->Run(shrink, sink);
  jpeg_destroy_decompress(&decode->info);
  close(reader.fd);
  if (outcome == Outcome::Failed) throw vips::VError(hostPath + ": " + decode->message);
  return outcome == Outcome::Decoded;
}

std::optional<vips::VImage> DecodeJpegInMemory(const std::string& hostPath, int shrink) {
  InMemory sink;
  if (!DecodeJpeg(hostPath, shrink, sink)) return std::nullopt;
  return sink.Take();
}

}  // namespace platform::imaging
