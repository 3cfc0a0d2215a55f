// Photo delivery: which source a request loads, the size and turn of the picture sent,
// the reply's bytes, and the requests that get no reply.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "library/cache/RenderCache.h"
#include "os/clock/clock.h"
#include "photos/PhotoScaling.h"
#include "tests/photos/PhotoFixtures.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/LogCapture.h"

using os::Level;
using photo_fixtures::kBlue;
using photo_fixtures::kGreen;
using photo_fixtures::kGrey;
using photo_fixtures::kRed;
using photo_fixtures::PhotoTree;
using photo_fixtures::Rgb;
using testing_support::LogCapture;

namespace {

// The one moment used both to stop the clock in SetUp and to build the expected Date line in Head;
// the two must agree or every delivered reply fails its header check.
constexpr std::time_t kNow = 1231979400;
const std::string kApple = "/var/mobile/Media/DCIM/100APPLE/";

struct Reply {
  std::string head;  // status line and headers, up to the blank line
  std::string body;
};

// Cuts at the first blank line, so the same four bytes inside the JPEG data do no harm. The blank
// line stays with the head, which lets it be compared with Head() as a whole. A reply with no
// blank line comes back entirely as head, with an empty body.
Reply Split(const std::string& written) {
  size_t end = written.find("\r\n\r\n");
  if (end == std::string::npos) return {written, ""};
  return {written.substr(0, end + 4), written.substr(end + 4)};
}

// The exact head of a delivered picture, in wire order. Callers pass the length of the body they
// received, so comparing heads also proves that Content-Length matches the bytes sent.
std::string Head(size_t length) {
  return "HTTP/1.0 200 OK\r\nServer: Tervane/1.0\r\nDate: " + os::LocalDateTimeText(kNow) +
         "\r\nContent-Length: " + std::to_string(length) + "\r\nContent-Type: image/jpeg\r\nConnection: close\r\n\r\n";
}

// The first value of the JPEG's first quantisation table.
int FirstQuantisationValue(const std::string& jpeg) {
  // The marker takes two bytes, the segment length two, and the precision and table number one, so
  // the first value lies 5 bytes after the marker's start. A missing or cut-off table gives -1,
  // which no table value can equal.
  size_t marker = jpeg.find("\xFF\xDB");
  return marker == std::string::npos || marker + 5 >= jpeg.size() ? -1 : static_cast<unsigned char>(jpeg[marker + 5]);
}

class DeliveryTest : public testing::Test {
 protected:
  void SetUp() override {
    // Set before any request, since the Date header is compared as exact text.
    os::SetFixedTime(kNow);
    photos = tree.LoadedPhotos();
  }
  // The fixed time is not held by the fixture, so it has to be cleared here or it would reach the
  // tests that follow in the same process.
  void TearDown() override { os::SetFixedTime(std::nullopt); }

  // `pixelShape` is a PixelShape parameter's value, as a TiVo sends it.
  std::string Send(const std::string& path, int w, int h, int r, const char* pixelShape = nullptr) {
    // The shape goes through the real parameter parser, so escaped and malformed values are tested
    // too; without one the query keeps its default shape.
    FileQuery query = pixelShape ? FileQuery::FromParameters({std::string("PixelShape=") + pixelShape}) : FileQuery{};
    // The sizes are written after the parsing, because FromParameters returns a whole new query.
    query.width = w;
    query.height = h;
    query.rotation = r;
    return testing_support::Sent(photos->SendFile(path, query));
  }

  // Declared before photos so that it is destroyed after it: members go in reverse order, and the
  // photos read their files from this tree.
  PhotoTree tree;
  std::shared_ptr<Photos> photos;
};

// One request and what its picture must look like. Width and height are those after the turn: a
// 640 x 480 picture turned 90 into a 100 x 100 box is 480 x 640, which fits as 75 x 100.
struct DeliveryCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::string path;
  int w, h, r;
  int width, height;                                 // of the picture sent
  // An empty list skips the colour checks, and only the size is compared.
  std::vector<std::pair<std::string, Rgb>> corners;  // corner -> colour seen there
  // Kept last with a default, so that cases for square pixels can leave it out.
  const char* pixelShape = nullptr;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in its messages
// instead of a dump of the struct.
void PrintTo(const DeliveryCase& c, std::ostream* os) { *os << c.name; }

class DeliveryCases : public DeliveryTest, public testing::WithParamInterface<DeliveryCase> {};

TEST_P(DeliveryCases, SendsThePicture) {
  const DeliveryCase& c = GetParam();
  Reply reply = Split(Send(c.path, c.w, c.h, c.r, c.pixelShape));
  EXPECT_EQ(reply.head, Head(reply.body.size()));
  // The helper returns the problem as text, so an empty string means that none was found.
  EXPECT_EQ(photo_fixtures::TivoReadableProblem(reply.body), "");
  auto picture = photo_fixtures::DecodeJpeg(reply.body);
  // Must stop the test here, as the picture is dereferenced below.
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, c.width);
  EXPECT_EQ(picture->height, c.height);
  for (const auto& [corner, colour] : c.corners) {
    Rgb seen = picture->Corner(corner);
    // Compared with a tolerance because JPEG is lossy; the colour seen is printed to show which
    // source or turn was used instead.
    EXPECT_TRUE(photo_fixtures::Near(seen, colour)) << corner << " is " << seen.r << "," << seen.g << "," << seen.b;
  }
}

const std::string kSecond = "/var/mobile/Media/DCIM/102APPLE/";
// Built from kApple, which must stay above it: globals of one source file are initialised in the
// order they are defined.
const std::string kPng = kApple + "IMG_0002.PNG";         // 640 x 480, blue top-left quarter
const std::string kTrip3 = "/Photos%20on%20Test/Trip/3";  // 600 x 600, red top-left quarter

// Sizes come from fitting the turned picture, widened for its pixel shape, into the box. For 10:11
// pixels 640 x 480 becomes 704 x 480, which fits 720 x 480 as it is; turned, it is 528 x 640 and
// shrinks to 396 x 480. Halves round up: 50 wide gives 37.5, so 38. The full HD limit of 2,073,600
// pixels at 4:3 gives 1663 x 1247. For IMG_0001.JPG, green marks the thumbnail and red the
// picture, with the change between 100 and 101 wide.
INSTANTIATE_TEST_SUITE_P(
    Table, DeliveryCases,
    testing::Values(
        DeliveryCase{"ThumbnailSentUnscaledAt75", kApple + "IMG_0001.JPG", 75, 75, 0, 160, 120, {{"TL", kGreen}}},
        DeliveryCase{"ThumbnailTurnedAt75", kApple + "IMG_0001.JPG", 75, 75, 90, 56, 75, {{"TL", kGreen}}},
        DeliveryCase{"ThumbnailScaledAt100", kApple + "IMG_0001.JPG", 100, 100, 0, 100, 75, {{"TL", kGreen}}},
        DeliveryCase{
            "PictureScaledAt101", kApple + "IMG_0001.JPG", 101, 100, 0, 101, 76, {{"TL", kRed}, {"BR", kGrey}}},
        DeliveryCase{"PngItselfAt50", kPng, 50, 50, 0, 50, 38, {{"TL", kBlue}, {"TR", kGrey}}},
        DeliveryCase{"QuarterTurnClockwise", kPng, 100, 100, 90, 75, 100, {{"TR", kBlue}, {"TL", kGrey}}},
        DeliveryCase{"QuarterTurnAnticlockwise", kPng, 100, 100, -90, 75, 100, {{"BL", kBlue}, {"TL", kGrey}}},
        DeliveryCase{"HalfTurn", kPng, 100, 100, 180, 100, 75, {{"BR", kBlue}, {"TL", kGrey}}},
        DeliveryCase{"Rotation270TurnsAnticlockwise", kPng, 100, 100, 270, 75, 100, {{"BL", kBlue}, {"TL", kGrey}}},
        DeliveryCase{"Rotation450TurnsClockwise", kPng, 100, 100, 450, 75, 100, {{"TR", kBlue}, {"TL", kGrey}}},
        DeliveryCase{"RotationMinus270TurnsClockwise", kPng, 100, 100, -270, 75, 100, {{"TR", kBlue}}},
        DeliveryCase{"RotationMinus180IsAHalfTurn", kPng, 100, 100, -180, 100, 75, {{"BR", kBlue}}},
        DeliveryCase{"Rotation45IsNone", kPng, 100, 100, 45, 100, 75, {{"TL", kBlue}, {"BR", kGrey}}},
        // The whole picture fits inside the box asked for, never beyond it in either side.
        DeliveryCase{"LandscapeFitsAWideBox", kPng, 192, 108, 0, 144, 108, {{"TL", kBlue}, {"BR", kGrey}}},
        DeliveryCase{"PortraitBoxOfATurnedPicture", kPng, 480, 640, 90, 480, 640, {{"TR", kBlue}, {"BL", kGrey}}},
        DeliveryCase{"TurnedPictureFitsAWideBox", kPng, 1920, 1080, 90, 810, 1080, {{"TR", kBlue}}},
        // Pixels 10 wide by 11 high: the picture is drawn 11/10 wider to look right.
        DeliveryCase{"NarrowPixels", kPng, 720, 480, 0, 704, 480, {{"TL", kBlue}}, "10:11"},
        DeliveryCase{"NarrowPixelsEscaped", kPng, 720, 480, 0, 704, 480, {{"TL", kBlue}}, "10%3A11"},
        DeliveryCase{"WidePixels", kPng, 720, 480, 0, 480, 480, {{"TL", kBlue}}, "4:3"},
        DeliveryCase{"NarrowPixelsTurned", kPng, 720, 480, 90, 396, 480, {{"TR", kBlue}}, "10:11"},
        DeliveryCase{
            "NarrowPixelsRedrawTheThumbnail", kApple + "IMG_0001.JPG", 75, 75, 0, 75, 51, {{"TL", kGreen}}, "10:11"},
        DeliveryCase{"MalformedPixelShapeIsSquare", kPng, 720, 480, 0, 640, 480, {{"TL", kBlue}}, "10:0"},
        DeliveryCase{"ExtremePixelShapeIsSquare", kPng, 720, 480, 0, 640, 480, {{"TL", kBlue}}, "1:10"},
        DeliveryCase{"WidthZeroSendsItUnchanged", kPng, 0, 100, 90, 640, 480, {{"TL", kBlue}}},
        DeliveryCase{"HeightAbsentSendsItUnchanged", kApple + "IMG_0001.JPG", 120, 0, 0, 640, 480, {{"TL", kRed}}},
        DeliveryCase{"GifLoads", kApple + "ANIM.GIF", 60, 40, 0, 60, 40, {{"TL", kBlue}}},
        DeliveryCase{"WidthClampedTo8192", kApple + "WIDE.PNG", 100000, 100000, 0, 8192, 205, {}},
        DeliveryCase{"WideFitsALowBox", kApple + "WIDE.PNG", 8000, 10, 0, 400, 10, {}},
        // 8192 x 6144 would be 50 megapixels: shrunk to a full HD screen's area, same shape.
        DeliveryCase{"EnlargementLimitedToFullHdArea",
                     kApple + "IMG_0001.JPG",
                     8192,
                     8192,
                     0,
                     1663,
                     1247,
                     {{"TL", kRed}, {"BR", kGrey}}},
        DeliveryCase{"MissingThumbnailFallsBackToThePicture",
                     kSecond + "IMG_0003.JPG",
                     80,
                     60,
                     0,
                     80,
                     60,
                     {{"TL", kRed}, {"BR", kGrey}}},
        DeliveryCase{"MissingThumbnailAt75IsScaled", kSecond + "IMG_0003.JPG", 75, 75, 0, 75, 56, {{"TL", kRed}}},
        DeliveryCase{"SquareFitsByHeight", kTrip3, 120, 90, 0, 90, 90, {{"TL", kRed}, {"BR", kGrey}}},
        DeliveryCase{"ReducedBitmapUnscaledAt120", kTrip3, 120, 120, 0, 120, 120, {{"TL", kRed}}},
        DeliveryCase{"FullScreenBitmapAt120x121", kTrip3, 120, 121, 0, 120, 120, {{"TL", kRed}}},
        DeliveryCase{"ReducedBitmapTurned", kTrip3, 120, 120, 90, 120, 120, {{"TR", kRed}, {"TL", kGrey}}},
        DeliveryCase{"RelativeLibraryUrl", "Photos%20on%20Test/Trip/3", 0, 0, 0, 600, 600, {{"TL", kRed}}},
        DeliveryCase{
            "AlbumNameWithAmpersand", "/Photos%20on%20Test/Tom%20%26%20Jerry/2", 0, 0, 0, 30, 40, {{"TL", kBlue}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The requests differ only in the quality set between them, so the second must be encoded anew. By
// libjpeg's rule quality 25 doubles the base value 16 to 32, and quality 100 scales it to 0, which
// is raised to 1.
TEST_F(DeliveryTest, EncodesWithTheConfiguredQuality) {
  photos->setJPEGQuality(1.0f);
  EXPECT_EQ(FirstQuantisationValue(Split(Send(kPng, 64, 48, 0)).body), 1);
  photos->setJPEGQuality(0.25f);
  EXPECT_EQ(FirstQuantisationValue(Split(Send(kPng, 64, 48, 0)).body), 32);
}

struct RefusedCase {
  const char* name;
  std::string path;
  int w, h;
  // The path as the log shows it, with its percent escapes decoded: "Trip%202009" is logged as
  // "Trip 2009".
  std::string logged;  // the error line
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedCases : public DeliveryTest, public testing::WithParamInterface<RefusedCase> {};

// A file that is there but is no picture is told apart from one that is not there.
TEST_P(RefusedCases, AnswersWithAStatusAndTheReason) {
  // Has to exist before the request is sent, or the error line would be missed.
  LogCapture log;
  // The expected status is chosen by the case's name, so renaming one of these three in the table
  // changes what is expected of it. Wrapping the literal in std::string compares the text and not
  // the pointers.
  const bool there = GetParam().name == std::string("TruncatedJpeg") ||
                     GetParam().name == std::string("TextCalledJpeg") ||
                     GetParam().name == std::string("UnknownExtension");
  // The whole reply is compared, so a refusal must carry neither a Date nor a Content-Type, and an
  // explicit length of zero.
  EXPECT_EQ(Send(GetParam().path, GetParam().w, GetParam().h, 0),
            std::string(there ? "HTTP/1.0 415 Unsupported Media Type" : "HTTP/1.0 404 Not Found") +
                "\r\nServer: Tervane/1.0\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(log.Has(Level::Error, there ? "photo request could not read " + GetParam().logged +
                                                ": not a picture it can decode, damaged, or too large"
                                          : "photo request could not find file = " + GetParam().logged));
}

// Several paths come close to a valid one: DCIMX only shares its first letters with the camera
// folder, image 3 belongs to Trip and not to Trip 2009, and "03" must not be read as 3.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedCases,
    testing::Values(
        RefusedCase{"TruncatedJpeg", kSecond + "BROKEN.JPG", 0, 0, kSecond + "BROKEN.JPG"},
        RefusedCase{"TextCalledJpeg", kSecond + "FAKE.JPG", 640, 480, kSecond + "FAKE.JPG"},
        RefusedCase{"UnknownExtension", kApple + "NOTES.TXT", 640, 480, kApple + "NOTES.TXT"},
        RefusedCase{"NoSuchFile", kApple + "NOPE.JPG", 640, 480, kApple + "NOPE.JPG"},
        RefusedCase{"NoSuchDirectory", "/var/mobile/Media/DCIM/100APPLE/", 640, 480, kApple},
        RefusedCase{"ParentComponent", "/var/mobile/Media/DCIM/../../Library/Preferences/p.JPG", 0, 0,
                    "/var/mobile/Media/DCIM/../../Library/Preferences/p.JPG"},
        RefusedCase{"BesideTheCameraFolder", "/var/mobile/Media/DCIMX/A.JPG", 0, 0, "/var/mobile/Media/DCIMX/A.JPG"},
        RefusedCase{"UnknownImageID", "/Photos%20on%20Test/Trip/99", 640, 480, "/Photos on Test/Trip/99"},
        RefusedCase{"IDOfAnotherAlbum", "/Photos%20on%20Test/Trip%202009/3", 640, 480, "/Photos on Test/Trip 2009/3"},
        RefusedCase{"IDNotInDecimal", "/Photos%20on%20Test/Trip/03", 120, 120, "/Photos on Test/Trip/03"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeliveryTest, UnknownOrientationIsAnInternalError) {
  auto file = media::imaging::ImageFile::Open(kPng);
  ASSERT_TRUE(file);
  auto image = file->Load();
  ASSERT_TRUE(image);
  // Calls the scaling directly with a turn on either side of the valid range; it must throw and
  // not fall back to an upright picture.
  EXPECT_THROW(photo_scaling::ScaleAndRotate(*image, 10, 10, 8), std::invalid_argument);
  EXPECT_THROW(photo_scaling::ScaleAndRotate(*image, 10, 10, -1), std::invalid_argument);
  // The control: the same image with a valid orientation works, and 640 x 480 fits the 64 x 64 box
  // as 64 x 48.
  auto upright = photo_scaling::ScaleAndRotate(*image, 64, 64, 0);
  ASSERT_TRUE(upright);
  EXPECT_EQ(upright->pixelWidth(), 64);
  EXPECT_EQ(upright->pixelHeight(), 48);
}

}  // namespace

namespace {

// With a render cache: a repeat of a request is the render made the first time, read
// back; a changed source, another size or another turn makes a render of its own.
TEST_F(DeliveryTest, ARepeatIsReadFromTheRenderCache) {
  const std::string folder = "/var/mobile/Library/Caches/Tervane/Renders";
  library::cache::RenderCache cache(folder, 64u << 20);
  // The cache is a local passed by address, so every request that uses it must be sent before this
  // body ends.
  photos->setRenderCache(&cache);
  // Lists the stored renders, in no particular order. The iterator throws if the folder is
  // missing, so call this only after a request has made the folder again.
  auto renders = [&] {
    std::vector<std::filesystem::path> files;
    for (const auto& item : std::filesystem::directory_iterator(tree.Host(folder))) files.push_back(item.path());
    return files;
  };

  // Runs once for a camera file and once for an album image, which are looked up in different
  // ways.
  for (const std::string& path : {kPng, kTrip3}) {
    SCOPED_TRACE(path);
    std::filesystem::remove_all(tree.Host(folder));
    const std::string first = Send(path, 320, 240, 0);
    ASSERT_FALSE(Split(first).body.empty());
    ASSERT_EQ(renders().size(), 1u);
    // The stored render stands in for the picture from now on: proof that it is read.
    const std::string marker = Split(Send(kPng, 32, 24, 90)).body;
    // The marker's own request was stored as well. Clearing the folder and repeating the request
    // leaves exactly one file, so renders()[0] is certain to be this request's render.
    std::filesystem::remove_all(tree.Host(folder));
    Send(path, 320, 240, 0);
    ASSERT_EQ(renders().size(), 1u);
    // A valid JPEG of another size and turn, which rendering this request could not produce.
    testing_support::WriteHostFile(renders()[0].string(), marker);
    // The length in the head must be that of the stored bytes, not of the render first made.
    EXPECT_EQ(Send(path, 320, 240, 0), Head(marker.size()) + marker);

    EXPECT_NE(Split(Send(path, 320, 240, 90)).body, marker);  // another turn
    EXPECT_NE(Split(Send(path, 200, 150, 0)).body, marker);   // another size
    // The marked render plus one each for the other turn and the other size; neither replaced it.
    EXPECT_EQ(renders().size(), 3u);
  }

  // The camera picture rewritten: its render is made again.
  photo_fixtures::WritePicture(tree.Host(kPng), 640, 480, kRed);
  std::filesystem::remove_all(tree.Host(folder));
  const std::string before = Split(Send(kPng, 320, 240, 0)).body;
  photo_fixtures::WritePicture(tree.Host(kPng), 640, 480, kGreen);
  // Moved five seconds ahead so that the time differs even when both writes fall within one tick
  // of the file system's clock.
  std::filesystem::last_write_time(tree.Host(kPng),
                                   std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
  auto picture = photo_fixtures::DecodeJpeg(Split(Send(kPng, 320, 240, 0)).body);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(photo_fixtures::Near(picture->Corner("TL"), kGreen));
  EXPECT_NE(Split(Send(kPng, 320, 240, 0)).body, before);

  // Rewritten with the same size and its modification time put back: only the change
  // time tells, and it does.
  const std::string current = Split(Send(kPng, 320, 240, 0)).body;
  // Listed before the marker is requested, so the marker's own render is not among the files
  // overwritten. All of them are overwritten because the names do not tell which one serves the
  // request.
  std::vector<std::filesystem::path> stored = renders();
  const auto modified = std::filesystem::last_write_time(tree.Host(kPng));
  const std::string marker = Split(Send(kPng, 32, 24, 90)).body;
  for (const auto& render : stored) testing_support::WriteHostFile(render.string(), marker);
  ASSERT_EQ(Split(Send(kPng, 320, 240, 0)).body, marker);  // the stored render is what is sent
  const std::string bytes = testing_support::ReadHostFile(tree.Host(kPng));
  testing_support::WriteHostFile(tree.Host(kPng), bytes);
  // Must follow the write, which sets a new modification time of its own. Size, contents and
  // modification time are now all as before.
  std::filesystem::last_write_time(tree.Host(kPng), modified);
  // The source bytes are unchanged, so a fresh render equals the earlier one; getting the marker
  // instead would mean the stale file was still used.
  EXPECT_EQ(Split(Send(kPng, 320, 240, 0)).body, current);
}

}  // namespace
