// The photo library stand-in: albums, their photos, imageIDs kept across runs, and the
// reduced and full-screen bitmaps.
#include <gtest/gtest.h>

#include <filesystem>

#include "library/photos/photolibrary.h"
#include "tests/photos/PhotoFixtures.h"
#include "tests/support/LogCapture.h"

using library::photos::Album;
using library::photos::PhotoLibrary;
using photo_fixtures::kGrey;
using photo_fixtures::kRed;
using photo_fixtures::WritePicture;

namespace {

// A path on the phone: PhotoLibrary is given it as it stands, while the fixture's Host maps it
// into the temporary root for writing files.
const std::string kLibrary = "/var/mobile/Media/Photos";

// Each photo of the library as "album/imageID", albums and photos in library order.
std::vector<std::string> Catalogue() {
  std::vector<std::string> photos;
  // Each call opens the library anew, so two calls in one test act as two runs and only what is on
  // disk carries over.
  PhotoLibrary library(kLibrary);
  for (const Album& album : library.albums())
    for (const auto& photo : album.images()) photos.push_back(album.name() + "/" + std::to_string(photo.imageID()));
  return photos;
}

// GoogleTest builds a new fixture for each test, so each starts with its own root and the IDs
// begin at 1 again.
class PhotoLibraryTest : public testing::Test {
 protected:
  std::string Host(const std::string& relative) { return root.HostPathOf(kLibrary + "/" + relative); }
  testing_support::TempDeviceRoot root;
};

// Albums and photos in the order people read names: case aside, names equal but for it
// in byte order. New photos take their IDs in that order.
TEST_F(PhotoLibraryTest, AlbumsAndPhotosInReadingOrder) {
  for (const char* name : {"b/x.jpg", "a/A.JPG", "a/c.JPEG", "a/B.png", "a/d.GiF", "a/.e.jpg", "B/y.jpg",
                           "Camera Roll/z.jpg", ".hidden/w.jpg"})
    WritePicture(Host(name), 8, 8, kGrey);
  testing_support::WriteHostFile(Host("a/notes.txt"), "text");
  std::filesystem::create_directories(Host("a/sub.jpg"));

  PhotoLibrary library(kLibrary);
  std::vector<std::string> names;
  for (const Album& album : library.albums()) names.push_back(album.name());
  EXPECT_EQ(names, (std::vector<std::string>{"Camera Roll", "a", "B", "b"}));
  EXPECT_TRUE(library.albums()[0].images().empty()) << "the camera album has no library photos";
  EXPECT_EQ(Catalogue(), (std::vector<std::string>{"a/1", "a/2", "a/3", "a/4", "B/5", "b/6"}));
}

TEST_F(PhotoLibraryTest, ImageIDsAreKeptAcrossRunsAndNeverReused) {
  WritePicture(Host("Trip/a.jpg"), 8, 8, kGrey);
  WritePicture(Host("Trip/b.jpg"), 8, 8, kGrey);
  EXPECT_EQ(Catalogue(), (std::vector<std::string>{"Trip/1", "Trip/2"}));

  WritePicture(Host("Trip/0.jpg"), 8, 8, kGrey);  // sorts first, gets the next ID
  EXPECT_EQ(Catalogue(), (std::vector<std::string>{"Trip/3", "Trip/1", "Trip/2"}));

  std::filesystem::remove(Host("Trip/0.jpg"));
  std::filesystem::remove(Host("Trip/b.jpg"));
  WritePicture(Host("Trip/z.jpg"), 8, 8, kGrey);
  // IDs 2 and 3 have no file at this point, but z.jpg must still get 4.
  EXPECT_EQ(Catalogue(), (std::vector<std::string>{"Trip/1", "Trip/4"}));

  WritePicture(Host("Trip/b.jpg"), 8, 8, kGrey);  // back again: its own ID
  EXPECT_EQ(Catalogue(), (std::vector<std::string>{"Trip/1", "Trip/2", "Trip/4"}));
}

TEST_F(PhotoLibraryTest, UnusableDatabaseGivesEmptyAlbumsAndAnErrorLine) {
  WritePicture(Host("Trip/a.jpg"), 8, 8, kGrey);
  // With a plain file at this path, no database can be created below it.
  testing_support::WriteHostFile(root.HostPathOf("/var/mobile/Media/PhotoData"), "a file where the folder goes");
  // The capture has to exist before Catalogue opens the library, or the error line would be
  // missed.
  testing_support::LogCapture log;
  EXPECT_TRUE(Catalogue().empty());
  EXPECT_TRUE(log.Contains("Photo library database /var/mobile/Media/PhotoData/Photos.sqlite"));
}

TEST_F(PhotoLibraryTest, BitmapsAreFittedNeverEnlargedAndUpright) {
  WritePicture(Host("A/big.jpg"), 2400, 1800, kGrey, kRed);
  WritePicture(Host("A/square.jpg"), 600, 600, kGrey, kRed);
  WritePicture(Host("A/turned.jpg"), 600, 400, kGrey, kRed, 6);  // shown turned clockwise
  PhotoLibrary library(kLibrary);
  std::vector<library::photos::Photo> photos = library.albums()[1].images();
  ASSERT_EQ(photos.size(), 3u);

  struct Expected {
    int reducedWidth, reducedHeight, fullWidth, fullHeight;
  };
  const Expected expected[] = {{120, 90, 1440, 1080}, {120, 120, 600, 600}, {80, 120, 400, 600}};
  for (size_t i = 0; i < photos.size(); ++i) {
    auto reduced = photos[i].ReducedImage();
    auto full = photos[i].FullScreenImage();
    ASSERT_TRUE(reduced && full);
    EXPECT_EQ(reduced->pixelWidth(), expected[i].reducedWidth) << i;
    EXPECT_EQ(reduced->pixelHeight(), expected[i].reducedHeight) << i;
    EXPECT_EQ(reduced->width(), static_cast<float>(expected[i].reducedWidth)) << "a bitmap reports its own size";
    EXPECT_EQ(full->pixelWidth(), expected[i].fullWidth) << i;
    EXPECT_EQ(full->pixelHeight(), expected[i].fullHeight) << i;
  }
  // The red corner of the stored picture is at the top right once turned upright.
  auto upright = media::imaging::EncodeJPEG(*photos[2].FullScreenImage(), 0.9f);
  auto picture = photo_fixtures::DecodeJpeg(*upright);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(photo_fixtures::Near(picture->Corner("TR"), kRed));
  EXPECT_TRUE(photo_fixtures::Near(picture->Corner("TL"), kGrey));
}

}  // namespace
