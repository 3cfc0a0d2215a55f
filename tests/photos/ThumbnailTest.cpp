// The two paths a thumbnail takes: a JPEG decoded at 1/8 scale by libjpeg straight into
// memory, and a large reduction (to half the size or less each way) by the cubic reducer.
// Both are checked against libvips doing the same work, on photograph-like pictures, where
// a pixel out of place or a colour band mixed up shows at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <vips/vips8>

#include "media/imaging/imaging.h"
#include "tests/photos/PhotoFixtures.h"
#include "tests/support/DeviceRoot.h"

using media::imaging::Draw;
using media::imaging::EncodeJPEG;
using media::imaging::Image;
using media::imaging::ImageFile;
using media::imaging::Turn;

namespace {

// Smooth shapes with fine grain, in colour (3 bands) or grey (1 band).
vips::VImage Photograph(int width, int height, int bands) {
  std::vector<vips::VImage> planes;
  for (int seed = 1; seed <= bands; ++seed) {
    vips::VImage shapes =
        vips::VImage::perlin(width, height, vips::VImage::option()->set("cell_size", 64)->set("seed", seed));
    vips::VImage grain =
        vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 12.0)->set("seed", seed));
    planes.push_back((shapes * 90 + 128 + grain).cast(VIPS_FORMAT_UCHAR));
  }
  return vips::VImage::bandjoin(planes)
      .copy(vips::VImage::option()->set("interpretation",
                                        bands == 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W))
      .copy_memory();
}

// How far a drawn picture is from the one expected: the mean and the largest difference
// over all pixels and bands, once the drawing has been through a JPEG at quality 100. Only
// the expected picture's area is compared; a grey one's every band.
struct Difference {
  double mean;
  double largest;
};

Difference Compare(const Image& drawn, vips::VImage expected) {
  // A grey picture is sent with three components, each the grey.
  if (expected.bands() == 1) expected = expected.bandjoin(expected).bandjoin(expected);
  std::optional<photo_fixtures::Picture> picture = photo_fixtures::DecodeJpeg(*EncodeJPEG(drawn, 1.0f));
  EXPECT_TRUE(picture);
  if (!picture) return {255, 255};
  vips::VImage pixels = *static_cast<const vips::VImage*>(picture->image.get());
  if (pixels.width() >= expected.width() && pixels.height() >= expected.height())
    pixels = pixels.crop(0, 0, expected.width(), expected.height());
  EXPECT_EQ(pixels.width(), expected.width());
  EXPECT_EQ(pixels.height(), expected.height());
  EXPECT_EQ(pixels.bands(), expected.bands());
  if (pixels.width() != expected.width() || pixels.height() != expected.height() || pixels.bands() != expected.bands())
    return {255, 255};
  vips::VImage difference = (pixels.cast(VIPS_FORMAT_INT) - expected.cast(VIPS_FORMAT_INT)).abs();
  return {difference.avg(), difference.max()};
}

class ThumbnailTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VIPS_INIT("tests"), 0); }
  std::string Host(const std::string& name) const { return root.HostPathOf(Phone(name)); }
  static std::string Phone(const std::string& name) { return "/var/mobile/Media/DCIM/" + name; }
  // Saves `picture` as a JPEG file as a camera would: quality 92, 4:2:0 chroma for colour.
  void WriteJpeg(const std::string& name, vips::VImage picture, int orientation = 1) const {
    std::filesystem::create_directories(std::filesystem::path(Host(name)).parent_path());
    if (orientation != 1) picture.set("orientation", orientation);
    picture.jpegsave(Host(name).c_str(),
                     vips::VImage::option()->set("Q", 92)->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON));
  }
  testing_support::TempDeviceRoot root;
};

TEST_F(ThumbnailTest, AJpegAtAnEighthIsWhatLibvipsDecodes) {
  struct Case {
    const char* name;
    int bands;
    int orientation;
    int width, height;  // as the picture stands, orientation applied
  };
  for (Case c : {Case{"colour.jpg", 3, 1, 1600, 1200}, Case{"grey.jpg", 1, 1, 1600, 1200},
                 Case{"odd.jpg", 3, 1, 1003, 757}, Case{"turned.jpg", 3, 6, 1200, 1600},
                 Case{"upside.jpg", 3, 3, 1600, 1200}, Case{"mirrored.jpg", 1, 5, 1200, 1600}}) {
    const bool quarter = c.orientation >= 5;
    WriteJpeg(c.name, Photograph(quarter ? c.height : c.width, quarter ? c.width : c.height, c.bands), c.orientation);
    auto file = ImageFile::Open(Phone(c.name));
    ASSERT_TRUE(file) << c.name;
    EXPECT_EQ(file->width(), c.width) << c.name;
    std::optional<Image> eighth = file->Load(c.width / 8.0, c.height / 8.0);
    ASSERT_TRUE(eighth) << c.name;
    EXPECT_EQ(eighth->width(), static_cast<float>(c.width)) << "the reported size is the file's";
    // libjpeg keeps a last, partial pixel, which libvips' loader leaves out.
    EXPECT_EQ(eighth->pixelWidth(), (c.width + 7) / 8) << c.name;
    EXPECT_EQ(eighth->pixelHeight(), (c.height + 7) / 8) << c.name;

    vips::VImage expected =
        vips::VImage::jpegload(Host(c.name).c_str(), vips::VImage::option()->set("shrink", 8)).autorot();
    Difference difference = Compare(*eighth, expected);
    // Only the JPEG at quality 100 stands between them: a pixel out of place costs tens.
    EXPECT_LT(difference.mean, 0.5) << c.name;
    EXPECT_LE(difference.largest, 8) << c.name;
  }
}

TEST_F(ThumbnailTest, AJpegLibjpegCannotFinishIsRefusedAndCmykIsLeftToLibvips) {
  WriteJpeg("whole.jpg", Photograph(1600, 1200, 3));
  std::string whole = testing_support::ReadHostFile(Host("whole.jpg"));
  testing_support::WriteHostFile(Host("half.jpg"), whole.substr(0, whole.size() / 2));
  auto half = ImageFile::Open(Phone("half.jpg"));
  ASSERT_TRUE(half) << "the header reads";
  EXPECT_FALSE(half->Load(200, 150)) << "a truncated file";
  EXPECT_FALSE(half->LoadDrawn(120, 90, Turn::None)) << "a truncated file";

  // A CMYK JPEG of full cyan: libvips' loader turns it into sRGB.
  vips::VImage cyan = (vips::VImage::black(1600, 1200) + std::vector<double>{255, 0, 0, 0})
                          .cast(VIPS_FORMAT_UCHAR)
                          .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK));
  std::filesystem::create_directories(std::filesystem::path(Host("cmyk.jpg")).parent_path());
  cyan.jpegsave(Host("cmyk.jpg").c_str());
  auto cmyk = ImageFile::Open(Phone("cmyk.jpg"));
  ASSERT_TRUE(cmyk);
  std::optional<Image> drawn = cmyk->LoadDrawn(120, 90, Turn::None);
  ASSERT_TRUE(drawn);
  auto picture = photo_fixtures::DecodeJpeg(*EncodeJPEG(*drawn, 0.9f));
  ASSERT_TRUE(picture);
  photo_fixtures::Rgb centre = picture->At(60, 45);
  EXPECT_LT(centre.r, 100) << "cyan has little red";
  EXPECT_GT(centre.g, 120);
  EXPECT_GT(centre.b, 180);
}

// A reduction to half the size or less each way, against libvips' own resize.
TEST_F(ThumbnailTest, ALargeReductionIsAFaithfulResample) {
  struct Case {
    int bands;
    int fromWidth, fromHeight;
    int width, height;
  };
  for (Case c : {Case{3, 640, 480, 120, 90}, Case{1, 800, 600, 100, 75}, Case{3, 1001, 751, 137, 61},
                 Case{3, 500, 375, 250, 187}, Case{3, 4000, 30, 100, 3}}) {
    vips::VImage source = Photograph(c.fromWidth, c.fromHeight, c.bands);
    source.pngsave(Host("source.png").c_str());
    std::optional<Image> image = ImageFile::Open(Phone("source.png"))->Load();
    ASSERT_TRUE(image);
    std::optional<Image> drawn = Draw(*image, c.width, c.height, Turn::None);
    ASSERT_TRUE(drawn);
    vips::VImage expected =
        source.resize(static_cast<double>(c.width) / c.fromWidth,
                      vips::VImage::option()->set("vscale", static_cast<double>(c.height) / c.fromHeight));
    Difference difference = Compare(*drawn, expected);
    EXPECT_LT(difference.mean, 2.0) << c.fromWidth << "x" << c.fromHeight << " to " << c.width;
    EXPECT_LT(difference.largest, 40) << c.fromWidth << "x" << c.fromHeight << " to " << c.width;
  }
}

// Edges stay where they were, and a flat picture stays flat to the last level.
TEST_F(ThumbnailTest, ALargeReductionKeepsEdgesInPlaceAndFlatColoursExact) {
  // Left half dark, right half light; top quarter red.
  vips::VImage picture =
      (vips::VImage::black(800, 600, vips::VImage::option()->set("bands", 3)) + std::vector<double>{40, 40, 40})
          .insert(vips::VImage::black(400, 600, vips::VImage::option()->set("bands", 3)) +
                      std::vector<double>{220, 220, 220},
                  400, 0)
          .insert(
              vips::VImage::black(800, 150, vips::VImage::option()->set("bands", 3)) + std::vector<double>{230, 20, 20},
              0, 0)
          .cast(VIPS_FORMAT_UCHAR)
          .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  picture.pngsave(Host("halves.png").c_str());
  std::optional<Image> drawn = ImageFile::Open(Phone("halves.png"))->LoadDrawn(100, 80, Turn::None);
  ASSERT_TRUE(drawn);
  auto reduced = photo_fixtures::DecodeJpeg(*EncodeJPEG(*drawn, 1.0f));
  ASSERT_TRUE(reduced);
  EXPECT_NEAR(reduced->At(10, 60).r, 40, 1) << "a flat dark area";
  EXPECT_NEAR(reduced->At(90, 60).r, 220, 1) << "a flat light area";
  EXPECT_LT(reduced->At(47, 60).r, 60) << "the edge lies between columns 49 and 50";
  EXPECT_GT(reduced->At(52, 60).r, 200);
  EXPECT_NEAR(reduced->At(49, 60).r + reduced->At(50, 60).r, 40 + 220, 8)
      << "the two columns at the edge mirror each other";
  EXPECT_TRUE(photo_fixtures::Near(reduced->At(30, 10), {230, 20, 20})) << "red stays in the red band";
  EXPECT_GT(reduced->At(30, 17).r, 200) << "the red quarter ends between rows 19 and 20";
  EXPECT_LT(reduced->At(30, 22).r, 70);
  EXPECT_NEAR(reduced->At(30, 19).r + reduced->At(30, 20).r, 230 + 40, 8);
}

}  // namespace
