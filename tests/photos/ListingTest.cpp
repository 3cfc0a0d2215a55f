// Photo container listings: the reply bytes, the lists they show, paging and shuffling.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <ostream>
#include <regex>

#include "os/clock/clock.h"
#include "os/fs/fs.h"
#include "tests/photos/PhotoFixtures.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/LogCapture.h"

using os::Level;
using photo_fixtures::PhotoTree;
using testing_support::LogCapture;

namespace {

// SetUp pins the clock to this moment, so the Date line that Headers builds from the same value
// matches the reply byte for byte.
constexpr std::time_t kNow = 1231979400;  // 2009-01-15 00:30:00 UTC
// The root container's name in percent-encoded form, as it goes into a query. Listings show it
// decoded, as "Photos on Test", the name the fixtures give to setRootContainer.
const std::string kRoot = "Photos%20on%20Test";

using Query = ContainerQuery;

std::string List(Photos& photos, const Query& q) { return testing_support::Sent(photos.QueryContainer(q)); }

// Expects bare "\n" line ends: text that already has "\r\n" would come out as "\r\r\n". This is
// why Document converts its own text first and appends the finished items outside the call.
std::string Crlf(const std::string& text) { return std::regex_replace(text, std::regex("\n"), "\r\n"); }

// The reply head states no Content-Length. With "Connection: close", the end of the connection
// marks the end of the body.
std::string Headers() {
  return "HTTP/1.0 200 OK\r\nServer: Tervane/1.0\r\nDate: " + os::LocalDateTimeText(kNow) +
         "\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n";
}

// Builds the expected body around items that FolderItem or ImageItem have already converted. The
// title goes in as it is, so a caller must pass it XML-escaped. `count` is the number of items on
// this page, while `total` counts the whole listing.
std::string Document(int start, int count, const std::string& title, int total, const std::string& items) {
  return Crlf("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<TiVoContainer>\n    <ItemStart>" + std::to_string(start) +
              "</ItemStart>\n    <ItemCount>" + std::to_string(count) + "</ItemCount>\n    <Details>\n        <Title>" +
              title +
              "</Title>\n        <ContentType>x-container/folder</ContentType>\n"
              "        <SourceFormat>x-container/folder</SourceFormat>\n        <TotalItems>" +
              std::to_string(total) + "</TotalItems>\n    </Details>\n") +
         items + "</TiVoContainer>\r\n";
}

// `url` is just the container path after "Container=", already percent-encoded. The title must
// come XML-escaped, since neither value is changed here.
std::string FolderItem(const std::string& title, const std::string& url) {
  return Crlf(R"(    <Item>
        <Details>
           <Title>)" +
              title + R"(</Title>
           <ContentType>x-container/folder</ContentType>
           <SourceFormat>x-container/folder</SourceFormat>
       </Details>
       <Links>
           <Content>
               <Url>/TiVoConnect?Command=QueryContainer&amp;Container=)" +
              url + R"(</Url>
               <ContentType>x-container/folder</ContentType>
           </Content>
       </Links>
    </Item>
)");
}

// Unlike FolderItem, this takes the picture's whole URL: a device path such as
// "/var/mobile/Media/DCIM/..." for camera pictures, or container and ID such as
// "Photos%20on%20Test/Trip/3" for library photos. The three date elements are expected to be
// present but empty.
std::string ImageItem(const std::string& title, const std::string& url) {
  return Crlf(R"(    <Item>
        <Details>
           <Title>)" +
              title + R"(</Title>
           <ContentType>image/jpeg</ContentType>
           <CaptureDate></CaptureDate>
           <CreationDate></CreationDate>
           <LastChangeDate></LastChangeDate>
       </Details>
       <Links>
           <Content>
               <ContentType>image/jpeg</ContentType>
               <AcceptsParams>Yes</AcceptsParams>
               <Url>)" +
              url + R"(</Url>
           </Content>
       </Links>
    </Item>
)");
}

// The camera tree's folders and pictures as they are listed: in the order people read
// names, whatever the case ("img.jpg" before "IMG_0001.JPG": "." comes before "_").
const std::vector<std::string> kCameraFolders = {"100APPLE", "101EMPTY", "102APPLE"};
// 100APPLE also holds IMG_0001.THM, .hidden.JPG and NOTES.TXT, which must not be listed.
// BROKEN.JPG and FAKE.JPG are expected although their contents are no whole JPEG. 101EMPTY falls
// through to the empty list.
std::vector<std::string> CameraPictures(const std::string& folder) {
  if (folder == "100APPLE") return {"ANIM.GIF", "img.jpg", "IMG_0001.JPG", "IMG_0002.PNG", "WIDE.PNG"};
  if (folder == "102APPLE") return {"BROKEN.JPG", "FAKE.JPG", "IMG_0003.JPG"};
  return {};
}
// A picture's title: its file name without the extension.
std::string Titled(const std::string& name) { return name.substr(0, name.rfind('.')); }

// GoogleTest builds a new fixture object for each test, so each one has its own tree on disk. A
// test may therefore add or change files, provided it does so before it calls LoadedPhotos.
class ListingTest : public testing::Test {
 protected:
  void SetUp() override { os::SetFixedTime(kNow); }
  // Lifts the fixed time again, so that tests running later in the same process do not inherit it.
  void TearDown() override { os::SetFixedTime(std::nullopt); }
  PhotoTree tree;
};

// The expected document is spelled out here, so this test does not depend on Document or
// FolderItem being right. The five items are the camera roll followed by four library albums, with
// ".hidden" left out. In "Tom & Jerry" the ampersand appears as "&amp;" in the title but as "%26"
// in the URL, where a bare one would end the Container parameter.
TEST_F(ListingTest, RootListsTheAlbums) {
  auto photos = tree.LoadedPhotos();
  const std::string expected = Headers() + Crlf(R"(<?xml version="1.0" encoding="UTF-8" ?>
<TiVoContainer>
    <ItemStart>0</ItemStart>
    <ItemCount>5</ItemCount>
    <Details>
        <Title>Photos on Test</Title>
        <ContentType>x-container/folder</ContentType>
        <SourceFormat>x-container/folder</SourceFormat>
        <TotalItems>5</TotalItems>
    </Details>
    <Item>
        <Details>
           <Title>Camera Roll</Title>
           <ContentType>x-container/folder</ContentType>
           <SourceFormat>x-container/folder</SourceFormat>
       </Details>
       <Links>
           <Content>
               <Url>/TiVoConnect?Command=QueryContainer&amp;Container=Photos%20on%20Test/Camera%20Roll</Url>
               <ContentType>x-container/folder</ContentType>
           </Content>
       </Links>
    </Item>
    <Item>
        <Details>
           <Title>Photos</Title>
           <ContentType>x-container/folder</ContentType>
           <SourceFormat>x-container/folder</SourceFormat>
       </Details>
       <Links>
           <Content>
               <Url>/TiVoConnect?Command=QueryContainer&amp;Container=Photos%20on%20Test/Photos</Url>
               <ContentType>x-container/folder</ContentType>
           </Content>
       </Links>
    </Item>
    <Item>
        <Details>
           <Title>Tom &amp; Jerry</Title>
           <ContentType>x-container/folder</ContentType>
           <SourceFormat>x-container/folder</SourceFormat>
       </Details>
       <Links>
           <Content>
               <Url>/TiVoConnect?Command=QueryContainer&amp;Container=Photos%20on%20Test/Tom%20%26%20Jerry</Url>
               <ContentType>x-container/folder</ContentType>
           </Content>
       </Links>
    </Item>
    <Item>
        <Details>
           <Title>Trip</Title>
           <ContentType>x-container/folder</ContentType>
           <SourceFormat>x-container/folder</SourceFormat>
       </Details>
       <Links>
           <Content>
               <Url>/TiVoConnect?Command=QueryContainer&amp;Container=Photos%20on%20Test/Trip</Url>
               <ContentType>x-container/folder</ContentType>
           </Content>
       </Links>
    </Item>
    <Item>
        <Details>
           <Title>Trip 2009</Title>
           <ContentType>x-container/folder</ContentType>
           <SourceFormat>x-container/folder</SourceFormat>
       </Details>
       <Links>
           <Content>
               <Url>/TiVoConnect?Command=QueryContainer&amp;Container=Photos%20on%20Test/Trip%202009</Url>
               <ContentType>x-container/folder</ContentType>
           </Content>
       </Links>
    </Item>
</TiVoContainer>
)");
  EXPECT_EQ(List(*photos, {.container = kRoot}), expected);
}

// Library photos are addressed by ID and not by file name: a.jpg has ID 3 and b.PNG has ID 4, so
// their URLs end in "/3" and "/4". Titles drop the extension.
TEST_F(ListingTest, AlbumListsItsPhotos) {
  auto photos = tree.LoadedPhotos();
  EXPECT_EQ(
      List(*photos, {.container = kRoot + "/Trip"}),
      Headers() + Document(0, 2, "Photos on Test/Trip", 2,
                           ImageItem("a", "Photos%20on%20Test/Trip/3") + ImageItem("b", "Photos%20on%20Test/Trip/4")));
  // The album named like a part of the container name answers only for itself.
  EXPECT_EQ(
      List(*photos, {.container = kRoot + "/Trip%202009"}),
      Headers() + Document(0, 1, "Photos on Test/Trip 2009", 1, ImageItem("c", "Photos%20on%20Test/Trip%202009/5")));
}

TEST_F(ListingTest, CameraRollListsTheCameraFolder) {
  auto photos = tree.LoadedPhotos();
  const std::string container = kRoot + "/Camera%20Roll";
  std::string items;
  const std::vector<std::string>& top = kCameraFolders;
  // These folder names need no escaping, so joining them to the encoded container gives the exact
  // URL. 101EMPTY is expected too, although it holds nothing.
  for (const std::string& name : top) items += FolderItem(name, container + "/" + name);
  EXPECT_EQ(List(*photos, {.container = container}),
            Headers() + Document(0, static_cast<int>(top.size()), "Photos on Test/Camera Roll",
                                 static_cast<int>(top.size()), items));

  // A sub-directory: its container is the folder URL's.
  const std::string sub = container + "/100APPLE";
  items.clear();
  // A camera picture's URL is its path on the device, not a path below the container that was
  // queried.
  for (const std::string& name : CameraPictures("100APPLE"))
    items += ImageItem(Titled(name), "/var/mobile/Media/DCIM/100APPLE/" + name);
  EXPECT_EQ(List(*photos, {.container = sub}),
            Headers() + Document(0, 5, "Photos on Test/Camera Roll/100APPLE", 5, items));
}

// The expected order is the camera folders first, then the library albums, each with its pictures
// in listing order. That gives 5 + 0 + 3 camera pictures and 5 library photos, so both ItemCount
// and TotalItems must be 13, with no folder among them.
TEST_F(ListingTest, RecursiveImageListingHoldsEveryPhotoInPreOrder) {
  auto photos = tree.LoadedPhotos();
  std::string items;
  int count = 0;
  for (const std::string& directory : kCameraFolders) {
    const std::string folder = "/var/mobile/Media/DCIM/" + directory;
    for (const std::string& name : CameraPictures(directory)) {
      items += ImageItem(Titled(name), folder + "/" + name);
      ++count;
    }
  }
  // In these picture URLs the "&" of the album name is part of a path, so it is merely XML-escaped
  // to "&amp;". Compare the folder URL of the same album, which needs "%26".
  const std::pair<const char*, const char*> library[] = {
      {"e", "Photos/1"}, {"d", "Tom%20&amp;%20Jerry/2"}, {"a", "Trip/3"}, {"b", "Trip/4"}, {"c", "Trip%202009/5"}};
  for (const auto& [title, photo] : library) {
    items += ImageItem(title, "Photos%20on%20Test/" + std::string(photo));
    ++count;
  }
  // Every form a TiVo sends filters the same way.
  for (const char* filter : {"image%2F*", "image/*", "image%2f*", "IMAGE/JPEG"}) {
    EXPECT_EQ(List(*photos, {.container = kRoot, .recursive = true, .filter = filter}),
              Headers() + Document(0, count, "Photos on Test", count, items))
        << filter;
  }
  // A filter that also asks for folders, or for something else, keeps the folders.
  const std::string everything = "<TotalItems>" + std::to_string(photos->GetAllFileEntries().size()) + "</TotalItems>";
  // The empty filter belongs here as well: it restricts nothing. For these four only the total is
  // compared, against the number of entries the provider holds.
  for (const char* filter : {"x-container/folder,image/*", "x-container%2Ffolder%2Cimage%2F*", "audio/*", ""}) {
    std::string all = List(*photos, {.container = kRoot, .recursive = true, .filter = filter});
    EXPECT_NE(all.find(everything), std::string::npos) << filter;
  }
}

// Two escapings meet in a reply: percent-encoding for the URL, then XML escaping for the text
// around it. The odd names are written before LoadedPhotos so that loading finds them.
TEST_F(ListingTest, NamesAndPathsAreEscapedForXmlAndUrls) {
  const std::string odd = tree.Host("/var/mobile/Media/DCIM/103 ODD");
  photo_fixtures::WritePicture(odd + "/A&B.JPG", 8, 8, photo_fixtures::kGrey);
  photo_fixtures::WritePicture(odd + "/Q?.JPG", 8, 8, photo_fixtures::kGrey);
  photo_fixtures::WritePicture(odd + "/T&J?/C.JPG", 8, 8, photo_fixtures::kGrey);
  auto photos = tree.LoadedPhotos();
  std::string reply = List(*photos, {.container = kRoot + "/Camera%20Roll/103%20ODD"});
  EXPECT_NE(reply.find("<Title>Photos on Test/Camera Roll/103 ODD</Title>"), std::string::npos);
  EXPECT_NE(reply.find("<Title>A&amp;B</Title>"), std::string::npos);
  EXPECT_NE(reply.find("<Url>/var/mobile/Media/DCIM/103%20ODD/A&amp;B.JPG</Url>"), std::string::npos);
  // No raw "A&B" may be left anywhere, in a title or in a URL, because a bare ampersand makes the
  // XML malformed.
  EXPECT_EQ(reply.find("A&B"), std::string::npos);
  // "?" would end the path and "&" would end the Container parameter of the URL.
  EXPECT_NE(reply.find("<Url>/var/mobile/Media/DCIM/103%20ODD/Q%3F.JPG</Url>"), std::string::npos);
  // The same "&" that stayed "&amp;" in a picture's path must become "%26" here, as this name is
  // the value of a query parameter.
  EXPECT_NE(reply.find("Container=Photos%20on%20Test/Camera%20Roll/103%20ODD/T%26J%3F</Url>"), std::string::npos);
  EXPECT_NE(reply.find("<Title>T&amp;J?</Title>"), std::string::npos);
}

// The first name is not below the root container; the second has "%zz", which is no valid percent
// escape. Both must give an empty reply and an error in the log.
TEST_F(ListingTest, ContainerOutsideTheTreeGivesNoReply) {
  auto photos = tree.LoadedPhotos();
  for (const char* container : {"Elsewhere", "Photos%20on%20Test%zz"}) {
    // A new capture for each name, so the error logged for the first cannot satisfy the check for
    // the second.
    LogCapture log;
    EXPECT_EQ(List(*photos, {.container = container}), "") << container;
    EXPECT_TRUE(log.Has(Level::Error, "QueryContainer, invalid path!")) << container;
  }
  // An unknown name below the root is handled differently from one outside it: the reply is a
  // well-formed listing with no items.
  EXPECT_EQ(List(*photos, {.container = kRoot + "/Nope"}), Headers() + Document(0, 0, "Photos on Test/Nope", 0, ""));
}

// ---------------------------------------------------------------------------------------
// Paging, over an album of eight photos named 1 to 8.

struct Page {
  // -1 stands for an element the reply did not have, which keeps it apart from a genuine 0.
  long long start = -1;
  long long count = -1;
  long long total = -1;
  std::vector<std::string> titles;
};

// Reads just the numbers and item titles, so tests using it do not depend on the Date header or
// the exact layout. Titles are returned as they stand in the XML, still escaped.
Page ParsePage(const std::string& reply) {
  Page page;
  std::smatch match;
  // The optional minus lets a negative start show up as its value instead of looking like a
  // missing element. 64 bits are needed because the HugeOffset case starts beyond INT_MAX.
  if (std::regex_search(reply, match, std::regex("<ItemStart>(-?\\d+)</ItemStart>"))) page.start = std::stoll(match[1]);
  if (std::regex_search(reply, match, std::regex("<ItemCount>(-?\\d+)</ItemCount>"))) page.count = std::stoll(match[1]);
  if (std::regex_search(reply, match, std::regex("<TotalItems>(-?\\d+)</TotalItems>")))
    page.total = std::stoll(match[1]);
  // The indentation is part of the match: item titles have eleven spaces before them, while the
  // container's own title has eight and so is skipped. The regex needs a name because the
  // iterators below keep a pointer to it.
  std::regex title("           <Title>([^<]*)</Title>");
  for (auto it = std::sregex_iterator(reply.begin(), reply.end(), title); it != std::sregex_iterator(); ++it)
    page.titles.push_back((*it)[1]);
  return page;
}

// Eight photos p1.jpg to p8.jpg, with the IDs 1 to 8, titled by their names.
class EightPhotos : public testing::Test {
 protected:
  void SetUp() override {
    const std::string album = root.HostPathOf("/var/mobile/Media/Photos/Many");
    photo_fixtures::WritePicture(album + "/p1.jpg", 8, 8, photo_fixtures::kGrey);
    // One picture is encoded and the other seven names are hard links to it. All eight therefore
    // share one modification time, so a sort by time cannot tell them apart.
    for (int i = 2; i <= 8; ++i)
      std::filesystem::create_hard_link(album + "/p1.jpg", album + "/p" + std::to_string(i) + ".jpg");
    photos.setRootContainer("Photos on Test");
    photos.LoadPhotoEntries();
  }
  // Declared before `photos`, so the device root exists before the provider is built and is
  // removed after the provider is destroyed.
  testing_support::TempDeviceRoot root;
  Photos photos;
};

// Photo n has ID n, so Anchor(5) names p5. Anchor(99) is well formed but matches no photo.
std::string Anchor(int id) { return "Photos%20on%20Test/Many/" + std::to_string(id); }

struct PageCase {
  // Becomes part of the GoogleTest name, so it must be unique in the table and hold nothing but
  // letters, digits and underscores.
  const char* name;
  // Positive lists that many items after the anchor, negative lists that many ending with the
  // anchor, and 0 sets no limit.
  int itemCount;
  std::optional<std::string> anchor;
  // Shifts the start of a forward page: with Anchor(5), an offset of -1 moves it from 5 to 4. It
  // has no effect without an anchor or with a negative count.
  int offset;
  // Zero-based index expected in ItemStart. With an empty page it can lie beyond the last photo.
  long long start;
  std::vector<std::string> titles;
  bool anchorMissed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PageCase. Failures then print the case's name instead of its raw bytes.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

// EightPhotos already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class PagingTest : public EightPhotos, public testing::WithParamInterface<PageCase> {};

TEST_P(PagingTest, ListsThePage) {
  const PageCase& c = GetParam();
  LogCapture log;
  Page page = ParsePage(
      List(photos,
           {.container = kRoot + "/Many", .itemCount = c.itemCount, .anchorItem = c.anchor, .anchorOffset = c.offset}));
  EXPECT_EQ(page.start, c.start);
  EXPECT_EQ(page.count, static_cast<long long>(c.titles.size()));
  // The total stays 8 whatever part of the album the page shows, even when the page is empty.
  EXPECT_EQ(page.total, 8);
  EXPECT_EQ(page.titles, c.titles);
  EXPECT_EQ(log.Contains("Unable to find anchor!  "), c.anchorMissed);
}

// p5 has index 4. Forward pages start after it, at 5; a count of -3 gives 5 - 3 = 2, so p3 to p5.
// Before p1 there is nothing, so -3 there still starts at 0 and lists three. An anchor not found
// counts as the end: 8 forward, 8 - 3 = 5 backward. One that does not decode starts at 0. The
// folder URL anchor is encoded twice, hence "%2520". INT_MIN and INT_MAX must not overflow: the
// last start is 2147483652.
INSTANTIATE_TEST_SUITE_P(
    Table, PagingTest,
    testing::Values(
        PageCase{"AllWithoutAnchor", 0, std::nullopt, 0, 0, {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"}, false},
        PageCase{"OffsetNeedsAnAnchor", 2, std::nullopt, 3, 0, {"p1", "p2"}, false},
        PageCase{"AfterTheAnchor", 2, Anchor(5), 0, 5, {"p6", "p7"}, false},
        PageCase{"OffsetBack", 2, Anchor(5), -1, 4, {"p5", "p6"}, false},
        PageCase{"SlashAnchor", 1, "/Photos%20on%20Test/Many/2", 0, 2, {"p3"}, false},
        PageCase{"FolderUrlAnchor",
                 1,
                 "%2FTiVoConnect%3FCommand%3DQueryContainer%26Container%3DPhotos%2520on%2520Test%2FMany%2F7",
                 0,
                 7,
                 {"p8"},
                 false},
        PageCase{"NegativeEndsWithTheAnchor", -3, Anchor(5), 7, 2, {"p3", "p4", "p5"}, false},
        PageCase{"NegativeAtTheStart", -3, Anchor(1), 0, 0, {"p1", "p2", "p3"}, false},
        PageCase{"PastTheEnd", 0, Anchor(8), 5, 13, {}, false},
        PageCase{"MissedAnchorNegative", -3, Anchor(99), 0, 5, {"p6", "p7", "p8"}, true},
        PageCase{"MissedAnchor", 3, Anchor(99), 0, 8, {}, true},
        PageCase{"AnchorThatDoesNotDecode", 3, "%zz", 0, 0, {"p1", "p2", "p3"}, true},
        PageCase{
            "HugeNegativeCount", INT_MIN, Anchor(5), 0, 0, {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"}, false},
        PageCase{"HugeOffset", 2, Anchor(5), INT_MAX, 5LL + INT_MAX, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Asking twice with the same seed must give the same order, and sorting the result must give back
// p1 to p8, so the shuffle neither drops nor repeats a photo.
TEST_F(EightPhotos, RandomOrderIsFixedBySeedAndStart) {
  Query query{.container = kRoot + "/Many", .sortOrder = "Random", .randomSeed = 7};
  std::vector<std::string> first = ParsePage(List(photos, query)).titles;
  EXPECT_EQ(ParsePage(List(photos, query)).titles, first);
  std::vector<std::string> sorted = first;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"}));
  EXPECT_NE(first, sorted) << "seed 7 reorders the album";

  // The start is given decoded here, with plain spaces, unlike the container in the query.
  query.randomStart = "Photos on Test/Many/4";
  std::vector<std::string> started = ParsePage(List(photos, query)).titles;
  // Fatal on purpose: the lines below index and advance into the list, which must not be done on
  // an empty one.
  ASSERT_EQ(started.size(), 8u);
  EXPECT_EQ(started[0], "p4");
  // Taking p4 out of the first order must leave exactly what follows p4 in the second: the start
  // moves to the front and the others keep their order. For example, p3 p4 p1 would become p4 p3
  // p1.
  first.erase(std::find(first.begin(), first.end(), "p4"));
  EXPECT_EQ(std::vector<std::string>(started.begin() + 1, started.end()), first);

  // The seed and the start are still set, so this also shows that they have no effect on an order
  // other than "Random".
  query.sortOrder = "Type";
  EXPECT_EQ(ParsePage(List(photos, query)).titles, sorted);
}

// A TiVo's SortOrder rearranges a listing: by the time each picture was taken (its file's
// modification time), with folders first for "Type", "!" for the reverse.
TEST_F(ListingTest, PicturesInTheOrderTheTiVoAsks) {
  const auto now = std::filesystem::file_time_type::clock::now();
  // a is made newer than b, so the order by time (b, a) is the opposite of the order by name (a,
  // b), and the cases can tell which one was used.
  std::filesystem::last_write_time(tree.Host("/var/mobile/Media/Photos/Trip/a.jpg"), now - std::chrono::hours(1));
  std::filesystem::last_write_time(tree.Host("/var/mobile/Media/Photos/Trip/b.PNG"), now - std::chrono::hours(2));
  // Gives 100APPLE a sub-folder, so there is a folder among the pictures for "Type" to move. It
  // has to exist before the tree is loaded.
  photo_fixtures::WritePicture(tree.Host("/var/mobile/Media/DCIM/100APPLE/SUB/IMG_0009.JPG"), 8, 8,
                               photo_fixtures::kGrey);
  auto photos = tree.LoadedPhotos();
  struct Case {
    std::string container;
    const char* sortOrder;
    std::vector<std::string> titles;
  };
  // Under "Title", SUB takes its place by name between IMG_0002 and WIDE; under "Type,Title" it
  // goes to the front and the pictures keep their name order. An empty sort order leaves the
  // listing as a, b.
  const Case cases[] = {
      {kRoot + "/Trip", "", {"a", "b"}},
      {kRoot + "/Trip", "CaptureDate", {"b", "a"}},
      {kRoot + "/Trip", "!CaptureDate", {"a", "b"}},
      {kRoot + "/Trip", "!Title", {"b", "a"}},
      {kRoot + "/Camera%20Roll/100APPLE", "Title", {"ANIM", "img", "IMG_0001", "IMG_0002", "SUB", "WIDE"}},
      {kRoot + "/Camera%20Roll/100APPLE", "Type,Title", {"SUB", "ANIM", "img", "IMG_0001", "IMG_0002", "WIDE"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParsePage(List(*photos, {.container = c.container, .sortOrder = c.sortOrder})).titles, c.titles)
        << c.container << " " << c.sortOrder;
  }
}

}  // namespace
