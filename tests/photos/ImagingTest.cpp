// Image loading with shrink-on-load, drawing and JPEG encoding on libvips.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/imaging/codec.h"
#include "media/imaging/imaging.h"
#include "tests/photos/PhotoFixtures.h"
#include "tests/support/LogCapture.h"

using media::imaging::Draw;
using media::imaging::EncodeJPEG;
using media::imaging::Image;
using media::imaging::ImageFile;
using media::imaging::RenderOutcome;
using media::imaging::Turn;
using photo_fixtures::kGrey;
using photo_fixtures::kRed;
using photo_fixtures::WritePicture;

namespace {

// Tests write files under the host path and open them under the device path; root maps one to the
// other, so both helpers must name the same folder.
class ImagingTest : public testing::Test {
 protected:
  std::string Host(const std::string& name) { return root.HostPathOf("/var/mobile/Media/DCIM/" + name); }
  static std::string Phone(const std::string& name) { return "/var/mobile/Media/DCIM/" + name; }
  testing_support::TempDeviceRoot root;
};

// JPEG decoding can shrink by 2, 4 or 8, so 800 x 600 can come out as 400 x 300, 200 x 150 or 100
// x 75. The smallest that covers both minimums is taken: 100 x 75 is met exactly by the eighth,
// while 101 wide or 76 high already needs the quarter.
TEST_F(ImagingTest, JpegIsDecodedAtTheSmallestScaleStillLargeEnough) {
  WritePicture(Host("a.jpg"), 800, 600, kGrey);
  WritePicture(Host("a.png"), 800, 600, kGrey);
  auto jpeg = ImageFile::Open(Phone("a.jpg"));
  ASSERT_TRUE(jpeg);
  struct Case {
    double minWidth, minHeight;
    int width, height;
  };
  // 401 wide is more than the half offers, so the full size is decoded. Two zeros ask for no
  // minimum and also give the full size, not the smallest.
  for (Case c : {Case{100, 75, 100, 75}, Case{101, 75, 200, 150}, Case{10, 76, 200, 150}, Case{201, 10, 400, 300},
                 Case{401, 0, 800, 600}, Case{0, 0, 800, 600}}) {
    std::optional<Image> image = jpeg->Load(c.minWidth, c.minHeight);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), c.width) << c.minWidth << "x" << c.minHeight;
    EXPECT_EQ(image->pixelHeight(), c.height) << c.minWidth << "x" << c.minHeight;
    // Callers work out proportions from width() and height(), so these must not change with the
    // scale the pixels were decoded at.
    EXPECT_EQ(image->width(), 800.0f) << "the reported size is the file's";
    EXPECT_EQ(image->height(), 600.0f);
  }
  std::optional<Image> png = ImageFile::Open(Phone("a.png"))->Load(100, 75);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->pixelWidth(), 800) << "only a JPEG shrinks on load";
}

TEST_F(ImagingTest, OrientationIsApplied) {
  // Orientation 6 means the stored picture is shown turned a quarter clockwise: 60 x 40 becomes 40
  // x 60, and the red top-left quarter moves to the top right.
  WritePicture(Host("turned.jpg"), 60, 40, kGrey, kRed, 6);
  auto file = ImageFile::Open(Phone("turned.jpg"));
  ASSERT_TRUE(file);
  // The size is already the upright one after Open, before any pixels are decoded.
  EXPECT_EQ(file->width(), 40);
  EXPECT_EQ(file->height(), 60);
  auto image = file->Load();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 40);
  auto picture = photo_fixtures::DecodeJpeg(*EncodeJPEG(*image, 0.9f));
  ASSERT_TRUE(picture);
  EXPECT_TRUE(photo_fixtures::Near(picture->Corner("TR"), kRed));
}

// Overwrites the frame size in a baseline JPEG's header.
std::string WithFrameSize(std::string jpeg, int width, int height) {
  // The frame segment holds a two-byte marker, a two-byte length and one byte of precision, then
  // the height at offset 5 and the width at 7, each high byte first. A width of 10001 is stored as
  // 27 11 in hexadecimal.
  size_t frame = jpeg.find("\xFF\xC0");
  // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
  // that returns a string.
  EXPECT_NE(frame, std::string::npos);
  jpeg[frame + 5] = static_cast<char>(height >> 8);
  jpeg[frame + 6] = static_cast<char>(height & 0xFF);
  jpeg[frame + 7] = static_cast<char>(width >> 8);
  jpeg[frame + 8] = static_cast<char>(width & 0xFF);
  return jpeg;
}

// A phone's HEIC: its tiles make the picture, and its own thumbnail is drawn instead
// wherever it has the pixels asked for and the picture's shape. The thumbnail is magenta,
// the picture grey with a red top-left quarter, so each drawing shows which it came from.
TEST_F(ImagingTest, AGridHeicIsDrawnFromItsThumbnailWhereThatIsLargeEnough) {
  constexpr photo_fixtures::Rgb kMagenta{230, 20, 230};
  // The thumbnail of 320 x 224 has the picture's shape, as both are 10 to 7. The square one does
  // not and would distort the picture, and the last file has none.
  photo_fixtures::WriteGridHeic(Host("phone.heic"), 1000, 700, 256, kGrey, kRed, 320, 224, kMagenta);
  photo_fixtures::WriteGridHeic(Host("square-thumb.heic"), 1000, 700, 256, kGrey, kRed, 224, 224, kMagenta);
  photo_fixtures::WriteGridHeic(Host("no-thumb.heic"), 1000, 700, 256, kGrey, kRed, 0, 0, kMagenta);
  struct Case {
    const char* name;
    double width, height;
    Turn turn;
    bool fromThumbnail;
  };
  // 320 x 224 is the thumbnail's full size and may still use it, while 321 x 225 may not. With the
  // clockwise turn the size is compared before turning, as the result is 224 x 320.
  for (Case c :
       {Case{"phone.heic", 120, 84, Turn::None, true}, Case{"phone.heic", 320, 224, Turn::Clockwise, true},
        Case{"phone.heic", 321, 225, Turn::None, false}, Case{"phone.heic", 640, 448, Turn::None, false},
        Case{"square-thumb.heic", 120, 84, Turn::None, false}, Case{"no-thumb.heic", 120, 84, Turn::None, false}}) {
    auto file = ImageFile::Open(Phone(c.name));
    ASSERT_TRUE(file) << c.name;
    // The reported size is the main picture's, even where the thumbnail will be drawn.
    EXPECT_EQ(file->width(), 1000) << c.name;
    EXPECT_EQ(file->height(), 700) << c.name;
    std::optional<Image> drawn = file->LoadDrawn(c.width, c.height, c.turn);
    ASSERT_TRUE(drawn) << c.name << " " << c.width;
    const bool turned = c.turn == Turn::Clockwise;
    // The width and height asked for are those before the turn, so a quarter turn swaps them in
    // the result.
    EXPECT_EQ(drawn->pixelWidth(), static_cast<int>(turned ? c.height : c.width)) << c.name << " " << c.width;
    auto picture = photo_fixtures::DecodeJpeg(*EncodeJPEG(*drawn, 0.9f));
    ASSERT_TRUE(picture);
    if (c.fromThumbnail) {
      EXPECT_TRUE(photo_fixtures::Near(picture->Corner("TL"), kMagenta)) << c.name << " " << c.width;
      // The opposite corner is checked too, to show that the thumbnail fills the whole drawing.
      EXPECT_TRUE(photo_fixtures::Near(picture->Corner("BR"), kMagenta)) << c.name << " " << c.width;
    } else {
      // The tiles in their places: the red quarter at the top left, grey where the grid's
      // last tiles were cropped.
      EXPECT_TRUE(photo_fixtures::Near(picture->Corner("TL"), kRed)) << c.name << " " << c.width;
      EXPECT_TRUE(photo_fixtures::Near(picture->Corner("BR"), kGrey)) << c.name << " " << c.width;
    }
  }
}

TEST_F(ImagingTest, RefusesWhatIsNotAReadablePicture) {
  WritePicture(Host("small.jpg"), 320, 240, kGrey, kRed);
  std::string small = testing_support::ReadHostFile(Host("small.jpg"));
  // Only the header is changed. 10001 x 10000 is 100,010,000 pixels, just over the limit, and
  // 10000 x 10000 is exactly on it and allowed.
  testing_support::WriteHostFile(Host("huge.jpg"), WithFrameSize(small, 10001, 10000));
  testing_support::WriteHostFile(Host("limit.jpg"), WithFrameSize(small, 10000, 10000));
  testing_support::WriteHostFile(Host("half.jpg"), small.substr(0, small.size() / 2));
  testing_support::WriteHostFile(Host("text.jpg"), "just text");
  // A complete one-pixel picture in a format that libvips can know, but which Open must not
  // accept.
  testing_support::WriteHostFile(Host("image.ppm"), "P3\n1 1\n255\n0 0 0\n");
  // A folder with a picture's name, so the extension alone must not be enough.
  std::filesystem::create_directories(Host("folder.jpg"));

  testing_support::LogCapture log;
  for (const char* name : {"missing.jpg", "folder.jpg", "text.jpg", "image.ppm", "huge.jpg"})
    EXPECT_FALSE(ImageFile::Open(Phone(name))) << name;
  EXPECT_TRUE(log.Contains("has more than 100 megapixels (10001x10000)"));
  // The path leads to small.jpg, which exists and is valid, so only the ".." can be the reason for
  // the refusal.
  EXPECT_FALSE(ImageFile::Open("/var/mobile/Media/DCIM/../DCIM/small.jpg")) << "a path with ..";

  EXPECT_TRUE(ImageFile::Open(Phone("limit.jpg"))) << "100 megapixels are allowed";
  // The header reads, the picture data does not.
  auto half = ImageFile::Open(Phone("half.jpg"));
  ASSERT_TRUE(half);
  // A successful Open does not promise a successful Load; callers have to check both.
  EXPECT_FALSE(half->Load());
}

TEST_F(ImagingTest, DrawRoundsTheCanvasAndTurnsThePicture) {
  WritePicture(Host("a.png"), 64, 48, kGrey, kRed);
  auto image = ImageFile::Open(Phone("a.png"))->Load();
  ASSERT_TRUE(image);
  struct Case {
    double width, height;
    Turn turn;
    int pixelWidth, pixelHeight;
    const char* redCorner;
  };
  // Each side is rounded to the nearest pixel, 90.4 to 90 and 67.5 to 68, and is at least 1, so
  // 0.2 does not give an empty canvas. The sizes are those before the turn: 40 x 30 turned a
  // quarter is 30 x 40.
  for (Case c : {Case{90.4, 67.5, Turn::None, 90, 68, "TL"}, Case{0.2, 0.2, Turn::None, 1, 1, nullptr},
                 Case{40, 30, Turn::Clockwise, 30, 40, "TR"}, Case{40, 30, Turn::Anticlockwise, 30, 40, "BL"},
                 Case{40, 30, Turn::Half, 40, 30, "BR"}}) {
    std::optional<Image> drawn = Draw(*image, c.width, c.height, c.turn);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->pixelWidth(), c.pixelWidth) << c.width;
    EXPECT_EQ(drawn->pixelHeight(), c.pixelHeight) << c.width;
    // Unlike a shrunk load, which keeps reporting the file's size, a drawn image reports its own.
    EXPECT_EQ(drawn->width(), static_cast<float>(c.pixelWidth));
    // The one-pixel drawing has no corners to tell apart, so it names none.
    if (c.redCorner) {
      auto picture = photo_fixtures::DecodeJpeg(*EncodeJPEG(*drawn, 0.9f));
      ASSERT_TRUE(picture);
      EXPECT_TRUE(photo_fixtures::Near(picture->Corner(c.redCorner), kRed)) << c.redCorner;
    }
  }
  // A size that is not a number must be refused before it is converted to a whole number of
  // pixels.
  EXPECT_FALSE(Draw(*image, std::nan(""), 10, Turn::None));
  EXPECT_FALSE(Draw(*image, 20000, 20000, Turn::None)) << "more than 100 megapixels";
}

// The largest difference of any channel of any pixel between two pictures of one size,
// each encoded at the highest quality and decoded.
int LargestDifference(const Image& a, const Image& b) {
  auto first = photo_fixtures::DecodeJpeg(*EncodeJPEG(a, 1.0f));
  auto second = photo_fixtures::DecodeJpeg(*EncodeJPEG(b, 1.0f));
  EXPECT_TRUE(first && second);
  // When either picture fails to decode, the largest possible difference is returned, so a
  // caller's limit cannot pass by accident.
  return first && second ? photo_fixtures::LargestDifference(*first, *second) : 255;
}

// Decoding straight to the drawn size must give the very picture that decoding first and
// drawing after gives, whatever the file's format, shrink and turn. A picture turned by its
// EXIF orientation is reduced before it is set upright, so its pixels may differ by the
// rounding of the two passes of the reduction, done in the other order.
TEST_F(ImagingTest, LoadDrawnIsLoadThenDraw) {
  WritePicture(Host("big.jpg"), 800, 600, kGrey, kRed);
  WritePicture(Host("large.jpg"), 2000, 1500, kGrey, kRed);  // reduced on a thread of its own
  WritePicture(Host("turned.jpg"), 300, 200, kGrey, kRed, 6);
  WritePicture(Host("large-turned.jpg"), 2000, 1500, kGrey, kRed, 8);
  WritePicture(Host("a.png"), 64, 48, kGrey, kRed);
  struct Case {
    const char* name;
    double width, height;
    Turn turn;
    // True where the encoded bytes must be identical, false where the orientation allows small
    // rounding differences.
    bool exact;
  };
  // Besides plain reductions there are fractional sizes, enlargements (a.png to 128 x 96) and a
  // change of shape (800 x 600 to 1000 x 700). Sizes for the turned files are upright: turned.jpg
  // is stored as 300 x 200 and drawn as 40 x 60.
  for (Case c : {Case{"big.jpg", 120, 90, Turn::None, true}, Case{"big.jpg", 90.4, 67.5, Turn::Clockwise, true},
                 Case{"big.jpg", 640, 480, Turn::Half, true}, Case{"big.jpg", 1000, 700, Turn::Anticlockwise, true},
                 Case{"large.jpg", 1440, 1080, Turn::None, true}, Case{"large.jpg", 640, 480, Turn::Clockwise, true},
                 Case{"turned.jpg", 40, 60, Turn::None, false}, Case{"turned.jpg", 40, 60, Turn::Clockwise, false},
                 Case{"large-turned.jpg", 480, 640, Turn::Half, false}, Case{"a.png", 20, 15, Turn::Half, true},
                 Case{"a.png", 128, 96, Turn::None, true}}) {
    auto file = ImageFile::Open(Phone(c.name));
    ASSERT_TRUE(file) << c.name;
    std::optional<Image> drawn = file->LoadDrawn(c.width, c.height, c.turn);
    // Load gets the drawn size as its minimum, so it may shrink while decoding but never below
    // what Draw then needs.
    std::optional<Image> loaded = file->Load(c.width, c.height);
    ASSERT_TRUE(drawn && loaded) << c.name << " " << c.width;
    std::optional<Image> expected = Draw(*loaded, c.width, c.height, c.turn);
    ASSERT_TRUE(expected);
    // Stops here on a mismatch, since the pixel comparison below needs two pictures of one size.
    ASSERT_EQ(drawn->pixelWidth(), expected->pixelWidth()) << c.name << " " << c.width;
    ASSERT_EQ(drawn->pixelHeight(), expected->pixelHeight()) << c.name << " " << c.width;
    EXPECT_EQ(drawn->width(), static_cast<float>(drawn->pixelWidth())) << "the reported size is the drawn size";
    if (c.exact) {
      EXPECT_EQ(EncodeJPEG(*drawn, 0.9f), EncodeJPEG(*expected, 0.9f)) << c.name << " " << c.width;
    } else {
      // At most 4 levels out of 255 in any channel.
      EXPECT_LE(LargestDifference(*drawn, *expected), 4) << c.name << " " << c.width;
    }
  }

  WritePicture(Host("small.jpg"), 320, 240, kGrey, kRed);
  std::string small = testing_support::ReadHostFile(Host("small.jpg"));
  testing_support::WriteHostFile(Host("half.jpg"), small.substr(0, small.size() / 2));
  auto half = ImageFile::Open(Phone("half.jpg"));
  ASSERT_TRUE(half);
  EXPECT_FALSE(half->LoadDrawn(120, 90, Turn::None)) << "a truncated file";
  EXPECT_FALSE(half->LoadDrawn(120, 90, Turn::Clockwise)) << "a truncated file";
  std::string large = testing_support::ReadHostFile(Host("large.jpg"));
  // The large file is cut as well, so that a failure on the separate reducing thread also reaches
  // the caller.
  testing_support::WriteHostFile(Host("half-large.jpg"), large.substr(0, large.size() / 2));
  EXPECT_FALSE(ImageFile::Open(Phone("half-large.jpg"))->LoadDrawn(1440, 1080, Turn::None)) << "a truncated file";
  auto big = ImageFile::Open(Phone("big.jpg"));
  EXPECT_FALSE(big->LoadDrawn(std::nan(""), 10, Turn::None));
  EXPECT_FALSE(big->LoadDrawn(20000, 20000, Turn::None)) << "more than 100 megapixels";
}

// A JPEG drawn and encoded without the imaging module must give the very bytes the module
// gives, whatever the file's orientation, the shrink, the turn and the thread it is reduced on.
TEST_F(ImagingTest, RenderJpegGivesWhatLoadDrawnAndEncodeGive) {
  WritePicture(Host("big.jpg"), 800, 600, kGrey, kRed);
  WritePicture(Host("large.jpg"), 2000, 1500, kGrey, kRed);
  for (int orientation = 1; orientation <= 8; ++orientation)
    WritePicture(Host("turned" + std::to_string(orientation) + ".jpg"), 300, 200, kGrey, kRed, orientation);
  struct Case {
    std::string name;
    double width, height;
    Turn turn;
  };
  std::vector<Case> cases = {{"big.jpg", 120, 90, Turn::None},      {"big.jpg", 90.4, 67.5, Turn::Clockwise},
                             {"big.jpg", 640, 480, Turn::Half},     {"big.jpg", 800, 600, Turn::Anticlockwise},
                             {"large.jpg", 1440, 1080, Turn::None}, {"large.jpg", 640, 480, Turn::Clockwise},
                             {"large.jpg", 1000, 750, Turn::Half}};
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const std::string name = "turned" + std::to_string(orientation) + ".jpg";
    // Orientations 5 to 8 swap the sides, so the upright size of the 300 x 200 file is 200 x 300
    // and the sizes asked for are swapped to keep its shape.
    const bool swapped = orientation >= 5;
    // Four scales, each with its own turn: a fifth, a half, two fifths and the full size, which
    // needs no reduction. Over eight orientations that adds 32 cases.
    cases.push_back({name, swapped ? 40.0 : 60.0, swapped ? 60.0 : 40.0, Turn::None});
    cases.push_back({name, swapped ? 100.0 : 150.0, swapped ? 150.0 : 100.0, Turn::Clockwise});
    cases.push_back({name, swapped ? 80.0 : 120.0, swapped ? 120.0 : 80.0, Turn::Half});
    cases.push_back({name, swapped ? 200.0 : 300.0, swapped ? 300.0 : 200.0, Turn::Anticlockwise});
  }
  for (const Case& c : cases) {
    auto file = ImageFile::Open(Phone(c.name));
    ASSERT_TRUE(file) << c.name;
    std::string rendered;
    ASSERT_EQ(file->RenderJPEG(c.width, c.height, c.turn, 0.8f, rendered), RenderOutcome::Rendered)
        << c.name << " " << c.width;
    std::optional<Image> drawn = file->LoadDrawn(c.width, c.height, c.turn);
    ASSERT_TRUE(drawn) << c.name;
    // Both sides use quality 0.8; with different values the bytes could not be equal.
    EXPECT_EQ(rendered, EncodeJPEG(*drawn, 0.8f)) << c.name << " " << c.width;
  }
}

TEST_F(ImagingTest, RenderJpegLeavesToTheModuleWhatItDoesNotDraw) {
  WritePicture(Host("big.jpg"), 800, 600, kGrey, kRed);
  WritePicture(Host("a.png"), 64, 48, kGrey, kRed);
  std::string big = testing_support::ReadHostFile(Host("big.jpg"));
  testing_support::WriteHostFile(Host("half.jpg"), big.substr(0, big.size() / 2));
  struct Case {
    const char* name;
    double width, height;
    RenderOutcome outcome;
  };
  // Declined means that the caller should take the module's way instead: another format, an
  // enlargement (801 from 800 wide, where 800 itself is rendered) or a size that is not a number.
  // A damaged JPEG is Failed, as it is of a kind that is drawn here.
  for (Case c :
       {Case{"a.png", 32, 24, RenderOutcome::Declined}, Case{"big.jpg", 801, 600, RenderOutcome::Declined},
        Case{"big.jpg", std::nan(""), 10, RenderOutcome::Declined}, Case{"half.jpg", 120, 90, RenderOutcome::Failed}}) {
    auto file = ImageFile::Open(Phone(c.name));
    ASSERT_TRUE(file) << c.name;
    std::string rendered;
    EXPECT_EQ(file->RenderJPEG(c.width, c.height, Turn::None, 0.8f, rendered), c.outcome) << c.name << " " << c.width;
    // Neither outcome may leave part of a picture in the output string.
    EXPECT_TRUE(rendered.empty()) << c.name;
  }
}

// A camera JPEG opened, drawn and encoded leaves the imaging module, and the libraries of
// every codec libvips brings, unloaded: they would take some 20 MB of the server's memory.
TEST_F(ImagingTest, AJpegIsDrawnWithoutLoadingTheImagingModule) {
  WritePicture(Host("large.jpg"), 2000, 1500, kGrey, kRed, 6);
  WritePicture(Host("big.jpg"), 800, 600, kGrey, kRed);
  // On Linux this file lists everything mapped into the process, including each shared library by
  // its path. It covers the whole process, so the fixture helpers used in this test must not load
  // the module either.
  auto loaded = [] {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
      if (line.find(media::imaging::kModuleFile) != std::string::npos) return true;
    return false;
  };
  // ctest runs each test in a process of its own; a run of the whole program has loaded it.
  if (loaded()) GTEST_SKIP() << "an earlier test in this process loaded the module";
  // Covers a file with an orientation and one without, both reduced and turned.
  for (const char* name : {"large.jpg", "big.jpg"}) {
    auto file = ImageFile::Open(Phone(name));
    ASSERT_TRUE(file) << name;
    std::string jpeg;
    ASSERT_EQ(file->RenderJPEG(640, 480, Turn::Clockwise, 0.8f, jpeg), RenderOutcome::Rendered) << name;
    EXPECT_EQ(photo_fixtures::TivoReadableProblem(jpeg), "") << name;
  }
  EXPECT_FALSE(loaded());
}

TEST_F(ImagingTest, QualityMapsOntoTheEncoderScale) {
  WritePicture(Host("a.png"), 32, 32, kGrey, kRed);
  auto image = ImageFile::Open(Phone("a.png"))->Load();
  ASSERT_TRUE(image);
  // The first value of the luminance table: 16 at quality 50, scaled by libjpeg's rule.
  struct Case {
    float quality;
    int firstValue;
  };
  // Quality 25 gives 200 percent, so 32. Quality 100 gives 0, raised to 1, as a table value may
  // not be zero. Quality 0 counts as 1, or 5000 percent, and 800 is cut to 255. Values outside 0
  // to 1 give the same as the nearer end.
  for (Case c : {Case{0.0f, 255}, Case{0.25f, 32}, Case{0.5f, 16}, Case{1.0f, 1}, Case{1.7f, 1}, Case{-1.0f, 255}}) {
    std::optional<std::string> jpeg = EncodeJPEG(*image, c.quality);
    ASSERT_TRUE(jpeg);
    size_t table = jpeg->find("\xFF\xDB");
    ASSERT_NE(table, std::string::npos);
    // The cast matters where char is signed: 255 would otherwise read as -1.
    EXPECT_EQ(static_cast<unsigned char>((*jpeg)[table + 5]), c.firstValue) << c.quality;
    EXPECT_EQ(jpeg->find("Exif"), std::string::npos) << "no metadata";
  }
}

}  // namespace
