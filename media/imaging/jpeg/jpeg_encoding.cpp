#include "media/imaging/jpeg/jpeg_encoding.h"

// clang-format off
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE first
#include <cstdlib>
#include <jpeglib.h>
// clang-format on
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "os/log/log.h"

using os::Level;
using os::Log;

namespace media::imaging {
namespace {

// From this quality on, chroma keeps its full resolution.
constexpr int kFullChromaFrom = 90;

struct Failure {
  jpeg_error_mgr manager;  // first: libjpeg hands it back as this
  jmp_buf escape;
};

[[noreturn]] void Escape(j_common_ptr info) { longjmp(reinterpret_cast<Failure*>(info->err)->escape, 1); }

// One encoding. Run holds nothing with a destructor, since an error longjmps back into it.
struct Encode {
  jpeg_compress_struct info;
  Failure failure;
  unsigned char* bytes = nullptr;  // libjpeg's, grown as it writes
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX];

  // `rgbRow` holds a row of width x 3 bytes, into which grey rows are spread.
  bool Run(const uint8_t* pixels, int width, int height, int bands, int quality, uint8_t* rgbRow) {
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = Escape;
    if (setjmp(failure.escape)) {
      failure.manager.format_message(reinterpret_cast<j_common_ptr>(&info), message);
      return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &bytes, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    // Grey pictures go as colour ones too: some TiVo models show no one-component JPEG.
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (quality >= kFullChromaFrom) {
      for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
      }
    }
    jpeg_start_compress(&info, TRUE);
    const size_t rowBytes = static_cast<size_t>(width) * bands;
    while (info.next_scanline < info.image_height) {
      auto* row = const_cast<JSAMPROW>(pixels + info.next_scanline * rowBytes);
      if (bands == 1) {
        for (size_t x = 0; x < static_cast<size_t>(width); ++x) std::memset(rgbRow + 3 * x, row[x], 3);
        row = rgbRow;
      }
      jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
  }
};

}  // namespace

int JpegQuality(float quality) {
  const double scaled = std::isfinite(quality) ? std::round(static_cast<double>(quality) * 100) : 1;
  return static_cast<int>(std::clamp(scaled, 1.0, 100.0));
}

std::optional<std::string> EncodeJpeg(const uint8_t* pixels, int width, int height, int bands, int quality) {
  auto encode = std::make_unique<Encode>();
  std::vector<uint8_t> rgbRow(bands == 1 ? static_cast<size_t>(width) * 3 : 0);
  const bool encoded = encode->Run(pixels, width, height, bands, quality, rgbRow.data());
  jpeg_destroy_compress(&encode->info);
  std::optional<std::string> jpeg;
  if (encoded)
    jpeg.emplace(reinterpret_cast<const char*>(encode->bytes), encode->size);
  else
    Log(Level::Debug, "imaging: cannot encode JPEG: %s", encode->message);
  std::free(encode->bytes);
  return jpeg;
}

}  // namespace media::imaging
