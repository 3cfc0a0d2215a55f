/*
 * Draws the photo tests' pictures with libvips and examines the JPEGs that come back. WritePicture
 * paints a solid background, lays an optional block over the top-left corner and lets the file
 * extension choose the format; PhotoTree's constructor uses it to fill a device root, and
 * LoadedPhotos then configures and loads a provider. On the way back, DecodeJpeg turns reply bytes
 * into a Picture whose colours can be sampled and compared, while TivoReadableProblem walks the
 * raw segments without decoding. WritePicture, WriteGridHeic and DecodeJpeg start libvips
 * themselves, which may be repeated.
 */
#include "tests/photos/PhotoFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <vips/vips8>

#include "tests/support/TervaneProcess.h"

namespace photo_fixtures {
namespace {

// Adds the colour to a three-band black image. The sum is floating point, so it is cast back to 8
// bits, and the final copy changes just the colour space tag, so that savers treat the bands as
// sRGB.
vips::VImage Solid(int width, int height, Rgb colour) {
  return vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3))
      .linear({1, 1, 1}, {static_cast<double>(colour.r), static_cast<double>(colour.g), static_cast<double>(colour.b)})
      .cast(VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Keeps the dot: "b.PNG" gives ".png", and a name without an extension gives an empty string. The
// lambda takes unsigned char because std::tolower is undefined for negative values.
std::string LowerExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

}  // namespace

// The single band tagged as black and white makes the saver write a one-component JPEG, in
// contrast to the three bands of WritePicture.
void WriteGreyJpeg(const std::string& hostPath, int width, int height, int level) {
  std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path());
  (vips::VImage::black(width, height) + level)
      .cast(VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W))
      .jpegsave(hostPath.c_str(), vips::VImage::option()->set("Q", 95));
}

void WriteClearPngWithBlackCorner(const std::string& hostPath, int width, int height) {
  std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path());
  // Black everywhere, opaque only over the top-left quarter.
  vips::VImage alpha = vips::VImage::black(width, height);
  // The opaque part spans half of each side, so 50x50 gets a 25x25 block. The colour bands are 0
  // everywhere: alpha alone tells the two areas apart, and a reader that ignored it would see
  // plain black.
  alpha = alpha.insert(vips::VImage::black(width / 2, height / 2) + 255, 0, 0).cast(VIPS_FORMAT_UCHAR);
  vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3))
      .cast(VIPS_FORMAT_UCHAR)
      .bandjoin(alpha)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .pngsave(hostPath.c_str());
}

void WritePicture(const std::string& hostPath, int width, int height, Rgb background, std::optional<Rgb> corner,
                  int orientation) {
  // On failure this leaves just this function; the calling test carries on, marked as failed, and
  // no file is written.
  ASSERT_EQ(VIPS_INIT("tests"), 0);
  std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path());
  vips::VImage picture = Solid(width, height, background);
  // The block spans a quarter of each side: 640x480 gets 160x120. The minimum of 1 keeps it a
  // valid image when a side is shorter than 4 pixels.
  if (corner) picture = picture.insert(Solid(std::max(1, width / 4), std::max(1, height / 4), *corner), 0, 0);
  picture = picture.copy_memory();
  // 1 is the EXIF value for an upright picture, so the tag is left out then. The pixels are not
  // turned: the tag alone asks a reader to do that.
  if (orientation != 1) picture.set("orientation", orientation);
  std::string extension = LowerExtension(hostPath);
  if (extension == ".png") {
    picture.pngsave(hostPath.c_str());
  } else if (extension == ".gif") {
    picture.gifsave(hostPath.c_str());
  } else if (extension == ".webp") {
    picture.webpsave(hostPath.c_str(), vips::VImage::option()->set("Q", 95));
  } else if (extension == ".tif" || extension == ".tiff") {
    picture.tiffsave(hostPath.c_str());
  } else if (extension == ".heic" || extension == ".heif") {
    picture.heifsave(hostPath.c_str(), vips::VImage::option()->set("Q", 95)->set("compression", "hevc"));
  } else if (extension == ".avif") {
    picture.heifsave(hostPath.c_str(), vips::VImage::option()->set("Q", 95)->set("compression", "av1"));
  } else {
    // Takes in whatever was not matched above, which is how .jpg, .jpeg and .thm are saved.
    picture.jpegsave(hostPath.c_str(), vips::VImage::option()->set("Q", 95));
  }
}

void WriteGridHeic(const std::string& hostPath, int width, int height, int tile, Rgb background,
                   std::optional<Rgb> corner, int thumbnailWidth, int thumbnailHeight, Rgb thumbnailColour) {
  ASSERT_EQ(VIPS_INIT("tests"), 0);
  namespace stdfs = std::filesystem;
  stdfs::create_directories(stdfs::path(hostPath).parent_path());
  // The tiles are passed to the writer script as PNG files, kept in a directory beside the target
  // until the script is done.
  const std::string parts = hostPath + ".parts";
  stdfs::create_directories(parts);
  vips::VImage picture = Solid(width, height, background);
  if (corner) picture = picture.insert(Solid(std::max(1, width / 4), std::max(1, height / 4), *corner), 0, 0);
  // Rounds up so that the tiles cover the picture: a width of 640 with 512-pixel tiles gives (640
  // + 511) / 512 = 2 columns.
  const int columns = (width + tile - 1) / tile, rows = (height + tile - 1) / tile;
  // Pads on the right and at the bottom to whole tiles, so that each crop below lies inside the
  // image. The true size goes to the script as "--size".
  picture = picture.embed(0, 0, columns * tile, rows * tile).copy_memory();
  std::vector<std::string> args{TERVANE_HEIC_GRID, hostPath,
                                "--size",          std::to_string(width) + "x" + std::to_string(height),
                                "--columns",       std::to_string(columns)};
  if (thumbnailWidth > 0) {
    args.push_back("--thumbnail");
    args.push_back(parts + "/thumbnail.png");
    Solid(thumbnailWidth, thumbnailHeight, thumbnailColour).pngsave(args.back().c_str());
  }
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      // Tiles are numbered and passed row by row: with 2 columns, row 1, column 0 is tile 2. The
      // order of the arguments places them in the grid.
      args.push_back(parts + "/" + std::to_string(row * columns + column) + ".png");
      picture.crop(column * tile, row * tile, tile, tile).pngsave(args.back().c_str());
    }
  }
  testing_support::TervaneProcess writer("/usr/bin/python3", args);
  // Not fatal, so the parts are still removed after a failure. The wait has to come before the
  // removal, because the script reads those files.
  EXPECT_EQ(writer.WaitForExit(std::chrono::seconds(120)), 0) << writer.Log();
  stdfs::remove_all(parts);
}

Rgb Picture::At(int x, int y) const {
  std::vector<double> pixel = static_cast<vips::VImage*>(image.get())->getpoint(x, y);
  // A grey image has one band, or two with alpha; its first value is then repeated for the three
  // channels.
  if (pixel.size() < 3) return {static_cast<int>(pixel[0]), static_cast<int>(pixel[0]), static_cast<int>(pixel[0])};
  return {static_cast<int>(pixel[0]), static_cast<int>(pixel[1]), static_cast<int>(pixel[2])};
}

int LargestDifference(const Picture& a, const Picture& b) {
  const vips::VImage& first = *static_cast<vips::VImage*>(a.image.get());
  const vips::VImage& second = *static_cast<vips::VImage*>(b.image.get());
  // Signed integers keep the direction of a difference: 10 against 250 gives -240, which abs turns
  // into 240. Both pictures must have the same size.
  return static_cast<int>((first.cast(VIPS_FORMAT_INT) - second.cast(VIPS_FORMAT_INT)).abs().max());
}

// The first letter picks top or bottom, the second left or right. The point lies a tenth of each
// side inward: for 640x480, "TL" is (64, 48), well inside the 160x120 block, and "BR" is (575,
// 431).
Rgb Picture::Corner(const std::string& which) const {
  int x = which[1] == 'L' ? width / 10 : width - 1 - width / 10;
  int y = which[0] == 'T' ? height / 10 : height - 1 - height / 10;
  return At(x, y);
}

std::optional<Picture> DecodeJpeg(const std::string& bytes) {
  if (VIPS_INIT("tests") != 0 || bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xD8") != 0) return std::nullopt;
  // libvips decodes lazily, so damaged data may show up only when copy_memory reads the pixels;
  // that call has to stay inside the try. The fail_on level makes truncated data an error too, not
  // a partly filled picture.
  try {
    // The loaded image reads from `bytes`, so it is copied to memory before they go.
    auto decoded = std::make_shared<vips::VImage>(
        vips::VImage::new_from_buffer(bytes, "", vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_ERROR))
            .copy_memory());
    // Stored as shared_ptr<void>, which keeps the header free of libvips; the pointer still
    // destroys the image as a VImage.
    return Picture{decoded->width(), decoded->height(), decoded};
  } catch (const vips::VError&) {
    // libvips gathers messages in a buffer, so it is emptied here to keep this one out of a later
    // report.
    vips_error_clear();
    return std::nullopt;
  }
}

std::string TivoReadableProblem(const std::string& jpeg) {
  // Reads beyond the end give 0, so input that is too short fails a check instead of being read
  // out of bounds.
  auto byte = [&jpeg](size_t at) { return at < jpeg.size() ? static_cast<unsigned char>(jpeg[at]) : 0u; };
  if (byte(0) != 0xFF || byte(1) != 0xD8) return "no start of image";
  // Offset 6 follows the start marker, the APP0 marker and the segment length, two bytes each. The
  // string needs its explicit length because it holds a NUL.
  if (byte(2) != 0xFF || byte(3) != 0xE0 || jpeg.compare(6, 5, std::string("JFIF\0", 5)) != 0)
    return "no JFIF APP0 first";
  bool baseline = false;
  for (size_t at = 2; at + 4 <= jpeg.size();) {
    if (byte(at) != 0xFF) return "a segment does not start with a marker";
    unsigned marker = byte(at + 1);
    if (marker == 0xDA) break;  // start of scan: the headers are over
    if (marker == 0xC2) return "progressive";
    if (marker == 0xC0) baseline = true;
    // The component count follows marker (2), length (2), precision (1), height (2) and width (2),
    // hence offset 9.
    if (marker == 0xC0 && byte(at + 9) != 3) return "not three components";
    if (marker == 0xE1 && jpeg.compare(at + 4, 4, "Exif") == 0) return "an EXIF segment";
    // The stored length counts its own two bytes but not the marker: a 16-byte APP0 at offset 2
    // leads to 2 + 2 + 16 = 20.
    at += 2 + (byte(at + 2) << 8 | byte(at + 3));
  }
  return baseline ? "" : "not baseline";
}

// The fixture colours lie further apart than the tolerance: kGrey and kBlue, for instance, differ
// by 70 in red, so they are still told apart.
bool Near(Rgb a, Rgb b) { return std::abs(a.r - b.r) <= 60 && std::abs(a.g - b.g) <= 60 && std::abs(a.b - b.b) <= 60; }

}  // namespace photo_fixtures

namespace photo_fixtures {

// ListingTest spells out the names, counts and IDs that follow from this tree, so adding or
// renaming a picture here changes what it must expect.
PhotoTree::PhotoTree() {
  const std::string camera = Host("/var/mobile/Media/DCIM");
  WritePicture(camera + "/100APPLE/IMG_0001.JPG", 640, 480, kGrey, kRed);
  // Green, while the picture it belongs to is grey and red, so a colour shows which of the two
  // files was used.
  WritePicture(camera + "/100APPLE/IMG_0001.THM", 160, 120, kGreen);
  WritePicture(camera + "/100APPLE/IMG_0002.PNG", 640, 480, kGrey, kBlue);
  WritePicture(camera + "/100APPLE/ANIM.GIF", 30, 20, kBlue);
  WritePicture(camera + "/100APPLE/WIDE.PNG", 400, 10, kGrey);
  WritePicture(camera + "/100APPLE/img.jpg", 16, 16, kGrey);
  WritePicture(camera + "/100APPLE/.hidden.JPG", 16, 16, kGrey);
  testing_support::WriteHostFile(camera + "/100APPLE/NOTES.TXT", "not a picture");
  // Needs its own call, since the other folders come into being through the pictures written into
  // them.
  std::filesystem::create_directories(camera + "/101EMPTY");
  WritePicture(camera + "/102APPLE/IMG_0003.JPG", 320, 240, kGrey, kRed);
  std::string whole = testing_support::ReadHostFile(camera + "/102APPLE/IMG_0003.JPG");
  // The first half of a valid file: it starts as a proper JPEG and then breaks off, whereas
  // FAKE.JPG fails from its first byte.
  testing_support::WriteHostFile(camera + "/102APPLE/BROKEN.JPG", whole.substr(0, whole.size() / 2));
  testing_support::WriteHostFile(camera + "/102APPLE/FAKE.JPG", "plain text, not a JPEG");

  const std::string library = Host("/var/mobile/Media/Photos");
  WritePicture(library + "/Photos/e.jpg", 40, 30, kGrey);
  WritePicture(library + "/Tom & Jerry/d.gif", 30, 40, kBlue);
  WritePicture(library + "/Trip/a.jpg", 600, 600, kGrey, kRed);
  WritePicture(library + "/Trip/b.PNG", 50, 50, kGreen);
  WritePicture(library + "/Trip 2009/c.jpeg", 64, 48, kGrey);
  WritePicture(library + "/.hidden/x.jpg", 16, 16, kGrey);
}

// The provider gets a pointer to the tree's own renderSlots, so keep the tree alive as long as the
// provider. Loading comes last, after the settings; files a test adds must be on disk before this
// call.
std::shared_ptr<Photos> PhotoTree::LoadedPhotos() {
  auto photos = std::make_shared<Photos>();
  photos->setRenderSlots(&renderSlots);
  photos->setRootContainer("Photos on Test");
  photos->setJPEGQuality(0.9f);
  photos->LoadPhotoEntries();
  return photos;
}

}  // namespace photo_fixtures
