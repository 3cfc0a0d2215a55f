// The photo catalogue: what LoadPhotoEntries builds, path translation and lookups.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>

#include "os/fs/fs.h"
#include "tests/photos/PhotoFixtures.h"
#include "tests/support/LogCapture.h"

using os::Level;
using photo_fixtures::PhotoTree;
using testing_support::LogCapture;

namespace {

// Builds a photo tree on disk, loads it through Photos and compares the lists, lookups and path
// translations with exact expectations. Names flattens a list to strings for comparison and turns
// null into an empty vector, so where null and empty mean different things the tests compare the
// pointer itself. ListedNames asks the host for a camera directory's entries, which keeps the
// expected order right on a file system that sorts differently. Tests that change the tree do so
// before LoadedPhotos. The translation and claim tables load nothing and work from the container
// name alone.
std::vector<std::string> Names(const FileEntryList* list) {
  std::vector<std::string> names;
  if (list)
    for (const auto& entry : *list) names.push_back(entry->name);
  return names;
}

// The listed entries of a camera directory, in the order the host lists them.
// The camera tree's entries below `phoneDirectory` as they are listed: folders and
// pictures in the order people read names, whatever the case.
std::vector<std::string> ListedNames(const std::string& phoneDirectory) {
  if (phoneDirectory.ends_with("/DCIM")) return {"100APPLE", "101EMPTY", "102APPLE"};
  if (phoneDirectory.ends_with("/100APPLE")) return {"ANIM.GIF", "img.jpg", "IMG_0001.JPG", "IMG_0002.PNG", "WIDE.PNG"};
  if (phoneDirectory.ends_with("/102APPLE")) return {"BROKEN.JPG", "FAKE.JPG", "IMG_0003.JPG"};
  return {};
}

// GoogleTest makes a new fixture object for each test, and with it a new tree, so a test may
// delete folders or add links without disturbing the next one.
class CatalogueTest : public testing::Test {
 protected:
  PhotoTree tree;
};

TEST_F(CatalogueTest, AlbumsComeInLibraryOrderWithTheirPhotos) {
  auto photos = tree.LoadedPhotos();
  EXPECT_EQ(Names(&photos->GetFileEntries()),
            (std::vector<std::string>{"Camera Roll", "Photos", "Tom & Jerry", "Trip", "Trip 2009"}));

  const FileEntry& trip = *photos->GetFileEntries()[3];
  // An album has no path of its own. Its photos do: container, album and ID, with no leading
  // slash.
  EXPECT_FALSE(trip.path);
  EXPECT_EQ(trip.type, FileEntry::kFolder);
  ASSERT_EQ(trip.children->size(), 2u);
  const FileEntry& first = *(*trip.children)[0];
  EXPECT_EQ(first.name, "3");
  EXPECT_EQ(first.path, "Photos on Test/Trip/3");
  EXPECT_EQ(first.type, FileEntry::kImage);
  // A picture has a null child list, whereas an empty directory has a list with nothing in it, so
  // null tells the two kinds apart.
  EXPECT_FALSE(first.children);
  EXPECT_EQ((*trip.children)[1]->path, "Photos on Test/Trip/4");
}

TEST_F(CatalogueTest, CameraFolderListsDirectoriesAndPicturesOfAnyCaseInPreOrder) {
  auto photos = tree.LoadedPhotos();
  const FileEntryList* top = photos->GetFileSystemEntries();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top, photos->GetFileEntries()[0]->children.get()) << "the camera album's list is the very same list";
  EXPECT_EQ(Names(top), ListedNames("/var/mobile/Media/DCIM"));

  std::vector<std::string> expected;
  for (const std::string& directory : ListedNames("/var/mobile/Media/DCIM")) {
    expected.push_back(directory);
    for (const std::string& file : ListedNames("/var/mobile/Media/DCIM/" + directory)) expected.push_back(file);
  }
  EXPECT_EQ(Names(&photos->GetAllFileSystemEntries()), expected);

  for (const auto& entry : photos->GetAllFileSystemEntries()) {
    if (entry->name == "101EMPTY") {
      ASSERT_TRUE(entry->children);
      EXPECT_TRUE(entry->children->empty());
    }
    if (entry->name == "ANIM.GIF") {
      EXPECT_EQ(entry->path, "/var/mobile/Media/DCIM/100APPLE/ANIM.GIF");
      EXPECT_EQ(entry->type, FileEntry::kImage);
    }
  }

  // Every entry, in pre-order: the camera album with the camera tree, then the albums.
  std::vector<std::string> all = {"Camera Roll"};
  all.insert(all.end(), expected.begin(), expected.end());
  for (const char* name : {"Photos", "1", "Tom & Jerry", "2", "Trip", "3", "4", "Trip 2009", "5"}) all.push_back(name);
  EXPECT_EQ(Names(&photos->GetAllFileEntries()), all);
}

TEST_F(CatalogueTest, UnreadableCameraFolderGivesAnEmptyCameraRoll) {
  std::filesystem::remove_all(tree.Host("/var/mobile/Media/DCIM"));
  // The capture has to exist before the load, because the error is logged while the catalogue is
  // being built.
  LogCapture log;
  auto photos = tree.LoadedPhotos();
  EXPECT_TRUE(log.Has(Level::Error, "LoadDirectory: unable to open directory /var/mobile/Media/DCIM"));
  ASSERT_NE(photos->GetFileSystemEntries(), nullptr);
  EXPECT_TRUE(photos->GetFileSystemEntries()->empty());
  EXPECT_TRUE(photos->GetAllFileSystemEntries().empty());
  // The camera album stays in its place though it is empty, beside the four library albums.
  EXPECT_EQ(photos->GetFileEntries().size(), 5u);
}

TEST_F(CatalogueTest, SymbolicLinksCountAsFiles) {
  const std::string apple = tree.Host("/var/mobile/Media/DCIM/100APPLE");
  // The target is relative to the link's own folder, so LOOP leads back to DCIM and following it
  // would never end. Counted as a file, it has no picture extension and drops out. The ASSERT
  // matters: had the link not been made, a count of 0 would prove nothing.
  ASSERT_EQ(symlink("..", (apple + "/LOOP").c_str()), 0);                // a directory link: a circle
  ASSERT_EQ(symlink("IMG_0001.JPG", (apple + "/LINK.JPG").c_str()), 0);  // a file link with a listed name
  auto photos = tree.LoadedPhotos();
  std::vector<std::string> names = Names(&photos->GetAllFileSystemEntries());
  EXPECT_EQ(std::count(names.begin(), names.end(), "LOOP"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "LINK.JPG"), 1);
}

TEST_F(CatalogueTest, NoLibraryAlbumsButTheCameraRoll) {
  std::filesystem::remove_all(tree.Host("/var/mobile/Media/Photos"));
  auto photos = tree.LoadedPhotos();
  EXPECT_EQ(Names(&photos->GetFileEntries()), std::vector<std::string>{"Camera Roll"});
}

// A missing `real` means the translation gives no path. The name becomes part of the test's name,
// so it must be unique in the table and made of letters and digits.
struct TranslationCase {
  const char* name;
  std::optional<std::string> path;
  std::optional<std::string> real;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name; without it a
// failure would print the struct's raw bytes.
void PrintTo(const TranslationCase& c, std::ostream* os) { *os << c.name; }

class TranslationTest : public testing::TestWithParam<TranslationCase> {};

TEST_P(TranslationTest, Translates) {
  Photos photos;
  photos.setRootContainer("Photos on Test");
  EXPECT_EQ(photos.TranslateSymbolicPath(GetParam().path), GetParam().real);
}

// DoublyEscaped needs two rounds of decoding: %2520 becomes %20 and then a space, after which the
// text matches the camera album. Paths outside that album come back as themselves, including a
// leading slash. Camera Rollers and Photos on Tests share a prefix with the real names, so they
// show that a match must end at a slash or at the end of the path. A lone percent sign cannot be
// decoded and gives no path.
INSTANTIATE_TEST_SUITE_P(
    Table, TranslationTest,
    testing::Values(
        TranslationCase{"Root", "Photos on Test", "Photos on Test"},
        TranslationCase{"CameraRoll", "Photos on Test/Camera Roll", "/var/mobile/Media/DCIM"},
        TranslationCase{"DoublyEscaped", "Photos%20on%20Test%2FCamera%2520Roll", "/var/mobile/Media/DCIM"},
        TranslationCase{"CameraDirectory", "Photos on Test/Camera Roll/100APPLE", "/var/mobile/Media/DCIM/100APPLE"},
        TranslationCase{"SlashForm", "/Photos%20on%20Test/Camera%20Roll/100APPLE/IMG_0001.JPG",
                        "/var/mobile/Media/DCIM/100APPLE/IMG_0001.JPG"},
        TranslationCase{"Album", "Photos on Test/Trip", "Photos on Test/Trip"},
        TranslationCase{"LibraryPhoto", "/Photos on Test/Trip/3", "/Photos on Test/Trip/3"},
        TranslationCase{"RealPath", "/var/mobile/Media/DCIM/100APPLE", "/var/mobile/Media/DCIM/100APPLE"},
        TranslationCase{"OnlyWholeComponents", "Photos on Test/Camera Rollers", "Photos on Test/Camera Rollers"},
        TranslationCase{"LongerContainerName", "Photos on Tests/Camera Roll", "Photos on Tests/Camera Roll"},
        TranslationCase{"DoesNotDecode", "Photos on Test/100%", std::nullopt},
        TranslationCase{"Absent", std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogueTest, AlbumLookupMatchesTheWholeAlbumName) {
  auto photos = tree.LoadedPhotos();
  EXPECT_EQ(Names(photos->ListPhotoAlbum("Photos on Test/Trip")), (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(Names(photos->ListPhotoAlbum("Photos on Test/Trip 2009")), std::vector<std::string>{"5"});
  // A photo's path answers with the list of the album that holds it.
  EXPECT_EQ(Names(photos->ListPhotoAlbum("/Photos on Test/Tom & Jerry/2")), std::vector<std::string>{"2"});
  // "Photos" is part of the container name and comes first, yet answers only for itself.
  EXPECT_EQ(Names(photos->ListPhotoAlbum("Photos on Test/Photos")), std::vector<std::string>{"1"});
  // These compare the pointer, since Names would make an unknown album look like an empty one.
  EXPECT_EQ(photos->ListPhotoAlbum("Photos on Test/Tri"), nullptr);
  EXPECT_EQ(photos->ListPhotoAlbum("Photos on Test"), nullptr);
  EXPECT_EQ(photos->ListPhotoAlbum("Elsewhere/Trip"), nullptr);
}

TEST_F(CatalogueTest, CameraLookupFindsTheDirectoryOfAPath) {
  auto photos = tree.LoadedPhotos();
  const std::string dcim = "/var/mobile/Media/DCIM";
  // At the camera folder itself the second argument picks the list: false gives the top level,
  // true the flattened tree.
  EXPECT_EQ(photos->ListFileSystemEntries(dcim, false), photos->GetFileSystemEntries());
  EXPECT_EQ(photos->ListFileSystemEntries(dcim, true), &photos->GetAllFileSystemEntries());
  EXPECT_EQ(Names(photos->ListFileSystemEntries(dcim + "/100APPLE", true)), ListedNames(dcim + "/100APPLE"));
  EXPECT_EQ(Names(photos->ListFileSystemEntries(dcim + "/100APPLE/IMG_0001.JPG", false)),
            ListedNames(dcim + "/100APPLE"));
  ASSERT_NE(photos->ListFileSystemEntries(dcim + "/101EMPTY", false), nullptr);
  EXPECT_TRUE(photos->ListFileSystemEntries(dcim + "/101EMPTY", false)->empty());
  // 100APP is only the start of a directory's name, and ANIM.GIF lies in 100APPLE, not directly in
  // DCIM. A lookup by prefix or by last name alone would find something for them.
  EXPECT_EQ(photos->ListFileSystemEntries(dcim + "/100APP", false), nullptr);
  EXPECT_EQ(photos->ListFileSystemEntries(dcim + "/ANIM.GIF", false), nullptr);
}

TEST(CameraLookup, NestedDirectoryIsNotMistakenForAnEarlierOneOfTheSameName) {
  testing_support::TempDeviceRoot root;
  const std::string dcim = root.HostPathOf("/var/mobile/Media/DCIM");
  photo_fixtures::WritePicture(dcim + "/A/X/ONE.JPG", 8, 8, photo_fixtures::kGrey);
  photo_fixtures::WritePicture(dcim + "/B/X/TWO.JPG", 8, 8, photo_fixtures::kGrey);
  Photos photos;
  photos.setRootContainer("R");
  photos.LoadPhotoEntries();
  // Both directories are asked for, so whichever the host lists first, a lookup that stopped at
  // the first X would fail one of the two checks.
  EXPECT_EQ(Names(photos.ListFileSystemEntries("/var/mobile/Media/DCIM/B/X", false)),
            std::vector<std::string>{"TWO.JPG"});
  EXPECT_EQ(Names(photos.ListFileSystemEntries("/var/mobile/Media/DCIM/A/X", false)),
            std::vector<std::string>{"ONE.JPG"});
}

TEST(JPEGQuality, OutOfRangeFallsBackToOneHalf) {
  struct Case {
    float given;
    float stored;
  };
  // NaN needs its own case because each comparison with it is false, so a test for below 0 or
  // above 1 would let it through. The two ends, 0 and 1, are valid and kept.
  for (Case c : {Case{1.5f, 0.5f}, Case{-0.1f, 0.5f}, Case{0.0f, 0.0f}, Case{1.0f, 1.0f}, Case{0.8f, 0.8f},
                 Case{std::nanf(""), 0.5f}}) {
    Photos photos;
    // Starting from 0.25 shows that one half is stored by the second call, and is neither a value
    // left over nor the one a new object starts with.
    photos.setJPEGQuality(0.25f);
    photos.setJPEGQuality(c.given);
    EXPECT_EQ(photos.GetJPEGQuality(), c.stored) << c.given;
  }
}

struct PrefixCase {
  const char* name;
  std::string path;
  bool claimed;
};

void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.name; }

class PhotoPrefixTest : public testing::TestWithParam<PrefixCase> {};

TEST_P(PhotoPrefixTest, Claims) {
  Photos photos;
  photos.setRootContainer("Photos on Test");
  EXPECT_EQ(photos.Claims(GetParam().path), GetParam().claimed);
}

// Starting with the right folder is not enough: a parent component is turned down in plain form
// and also as %2E%2E, which becomes two dots once decoded. A path that does not decode is not
// claimed. The container is recognised with or without its leading slash.
INSTANTIATE_TEST_SUITE_P(Table, PhotoPrefixTest,
                         testing::Values(PrefixCase{"CameraFile", "/var/mobile/Media/DCIM/100APPLE/IMG_0001.JPG", true},
                                         PrefixCase{"LibraryPhoto", "/Photos%20on%20Test/Trip/3", true},
                                         PrefixCase{"Container", "Photos%20on%20Test", true},
                                         PrefixCase{"OtherContainer", "Music%20on%20Test", false},
                                         PrefixCase{"TiVoConnect", "/TiVoConnect", false},
                                         PrefixCase{"ParentComponent",
                                                    "/var/mobile/Media/DCIM/../../Library/Keychains/k.JPG", false},
                                         PrefixCase{"EscapedParent", "/Photos%20on%20Test/%2E%2E/x", false},
                                         PrefixCase{"DoesNotDecode", "/Photos%20on%20Test/%zz", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty name is a prefix of any path, so a plain prefix check would claim the server's other
// URLs too.
TEST(PhotoPrefix, EmptyContainerNameClaimsOnlyTheCameraFolder) {
  Photos photos;
  photos.setRootContainer("");
  EXPECT_FALSE(photos.Claims(std::string("/TiVoConnect")));
  EXPECT_TRUE(photos.Claims(std::string("/var/mobile/Media/DCIM/A.JPG")));
}

}  // namespace
