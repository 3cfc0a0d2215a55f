// Photo container listings: the reply bytes, the lists they show, paging and shuffling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <ostream>
#include <regex>

#include "platform/clock/clock.h"
#include "platform/fs/fs.h"
#include "tests/photos/PhotoFixtures.h"
#include "tests/support/CapturingDelegate.h"
#include "tests/support/LogCapture.h"

using photo_fixtures::PhotoTree;
using platform::Level;
using testing_support::CapturingDelegate;
using testing_support::LogCapture;

namespace {

constexpr std::time_t kNow = 1231979400;  // 2009-01-15 00:30:00 UTC
const std::string kRoot = "Photos%20on%20Test";

using Query = ContainerQuery;

std::string List(Photos& photos, const Query& q) {
  CapturingDelegate out;
  photos.QueryContainer(q, out);
  return out.written;
}

std::string Crlf(const std::string& text) { return std::regex_replace(text, std::regex("\n"), "\r\n"); }

std::string Headers() {
  return "HTTP/1.0 200 OK\r\nServer: Tervane/1.0\r\nDate: " + platform::LocalDateTimeText(kNow) +
         "\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n";
}

std::string Document(int start, int count, const std::string& title, int total, const std::string& items) {
  return Crlf("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<TiVoContainer>\n    <ItemStart>" + std::to_string(start) +
              "</ItemStart>\n    <ItemCount>" + std::to_string(count) + "</ItemCount>\n    <Details>\n        <Title>" +
              title +
              "</Title>\n        <ContentType>x-container/folder</ContentType>\n"
              "        <SourceFormat>x-container/folder</SourceFormat>\n        <TotalItems>" +
              std::to_string(total) + "</TotalItems>\n    </Details>\n") +
         items + "</TiVoContainer>\r\n";
}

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

// The listed names of a camera directory in the host's listing order.
std::vector<std::string> Listed(const std::string& phoneDirectory, bool directories) {
  std::vector<std::string> names;
  auto listing = platform::fs::ListDirectory(phoneDirectory);
  if (!listing) return names;
  for (const auto& entry : *listing) {
    const std::string& name = entry.name;
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool picture = lower.ends_with(".jpg") || lower.ends_with(".png") || lower.ends_with(".gif");
    if (!name.starts_with('.') && (directories ? entry.isDirectory : picture)) names.push_back(name);
  }
  return names;
}

class ListingTest : public testing::Test {
 protected:
  void SetUp() override { platform::SetFixedTime(kNow); }
  void TearDown() override { platform::SetFixedTime(std::nullopt); }
  PhotoTree tree;
};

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

TEST_F(ListingTest, AlbumListsItsPhotos) {
  auto photos = tree.LoadedPhotos();
  EXPECT_EQ(
      List(*photos, {.container = kRoot + "/Trip"}),
      Headers() + Document(0, 2, "Photos on Test/Trip", 2,
                           ImageItem("3", "Photos%20on%20Test/Trip/3") + ImageItem("4", "Photos%20on%20Test/Trip/4")));
  // The album named like a part of the container name answers only for itself.
  EXPECT_EQ(
      List(*photos, {.container = kRoot + "/Trip%202009"}),
      Headers() + Document(0, 1, "Photos on Test/Trip 2009", 1, ImageItem("5", "Photos%20on%20Test/Trip%202009/5")));
}

TEST_F(ListingTest, CameraRollListsTheCameraFolder) {
  auto photos = tree.LoadedPhotos();
  const std::string container = kRoot + "/Camera%20Roll";
  std::string items;
  std::vector<std::string> top = Listed("/var/mobile/Media/DCIM", true);
  for (const std::string& name : top) items += FolderItem(name, container + "/" + name);
  EXPECT_EQ(List(*photos, {.container = container}),
            Headers() + Document(0, static_cast<int>(top.size()), "Photos on Test/Camera Roll",
                                 static_cast<int>(top.size()), items));

  // A sub-directory: its container is the folder URL's.
  const std::string sub = container + "/100APPLE";
  items.clear();
  std::vector<std::string> files = Listed("/var/mobile/Media/DCIM/100APPLE", false);
  for (const std::string& name : files) items += ImageItem(name, "/var/mobile/Media/DCIM/100APPLE/" + name);
  EXPECT_EQ(List(*photos, {.container = sub}),
            Headers() + Document(0, 5, "Photos on Test/Camera Roll/100APPLE", 5, items));
}

TEST_F(ListingTest, RecursiveImageListingHoldsEveryPhotoInPreOrder) {
  auto photos = tree.LoadedPhotos();
  std::string items;
  int count = 0;
  for (const std::string& directory : Listed("/var/mobile/Media/DCIM", true)) {
    const std::string folder = "/var/mobile/Media/DCIM/" + directory;
    for (const std::string& name : Listed(folder, false)) {
      items += ImageItem(name, folder + "/" + name);
      ++count;
    }
  }
  for (const char* photo : {"Photos/1", "Tom%20&amp;%20Jerry/2", "Trip/3", "Trip/4", "Trip%202009/5"}) {
    std::string url = "Photos%20on%20Test/" + std::string(photo);
    items += ImageItem(url.substr(url.rfind('/') + 1), url);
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
  for (const char* filter : {"x-container/folder,image/*", "x-container%2Ffolder%2Cimage%2F*", "audio/*", ""}) {
    std::string all = List(*photos, {.container = kRoot, .recursive = true, .filter = filter});
    EXPECT_NE(all.find(everything), std::string::npos) << filter;
  }
}

TEST_F(ListingTest, NamesAndPathsAreEscapedForXmlAndUrls) {
  const std::string odd = tree.Host("/var/mobile/Media/DCIM/103 ODD");
  photo_fixtures::WritePicture(odd + "/A&B.JPG", 8, 8, photo_fixtures::kGrey);
  photo_fixtures::WritePicture(odd + "/Q?.JPG", 8, 8, photo_fixtures::kGrey);
  photo_fixtures::WritePicture(odd + "/T&J?/C.JPG", 8, 8, photo_fixtures::kGrey);
  auto photos = tree.LoadedPhotos();
  std::string reply = List(*photos, {.container = kRoot + "/Camera%20Roll/103%20ODD"});
  EXPECT_NE(reply.find("<Title>Photos on Test/Camera Roll/103 ODD</Title>"), std::string::npos);
  EXPECT_NE(reply.find("<Title>A&amp;B.JPG</Title>"), std::string::npos);
  EXPECT_NE(reply.find("<Url>/var/mobile/Media/DCIM/103%20ODD/A&amp;B.JPG</Url>"), std::string::npos);
  EXPECT_EQ(reply.find("A&B"), std::string::npos);
  // "?" would end the path and "&" would end the Container parameter of the URL.
  EXPECT_NE(reply.find("<Url>/var/mobile/Media/DCIM/103%20ODD/Q%3F.JPG</Url>"), std::string::npos);
  EXPECT_NE(reply.find("Container=Photos%20on%20Test/Camera%20Roll/103%20ODD/T%26J%3F</Url>"), std::string::npos);
  EXPECT_NE(reply.find("<Title>T&amp;J?</Title>"), std::string::npos);
}

TEST_F(ListingTest, ContainerOutsideTheTreeGivesNoReply) {
  auto photos = tree.LoadedPhotos();
  for (const char* container : {"Elsewhere", "Photos%20on%20Test%zz"}) {
    LogCapture log;
    EXPECT_EQ(List(*photos, {.container = container}), "") << container;
    EXPECT_TRUE(log.Has(Level::Error, "QueryContainer, invalid path!")) << container;
  }
  EXPECT_EQ(List(*photos, {.container = kRoot + "/Nope"}), Headers() + Document(0, 0, "Photos on Test/Nope", 0, ""));
}

// ---------------------------------------------------------------------------------------
// Paging, over an album of eight photos named 1 to 8.

struct Page {
  long long start = -1;
  long long count = -1;
  long long total = -1;
  std::vector<std::string> titles;
};

Page ParsePage(const std::string& reply) {
  Page page;
  std::smatch match;
  if (std::regex_search(reply, match, std::regex("<ItemStart>(-?\\d+)</ItemStart>"))) page.start = std::stoll(match[1]);
  if (std::regex_search(reply, match, std::regex("<ItemCount>(-?\\d+)</ItemCount>"))) page.count = std::stoll(match[1]);
  if (std::regex_search(reply, match, std::regex("<TotalItems>(-?\\d+)</TotalItems>")))
    page.total = std::stoll(match[1]);
  std::regex title("           <Title>([^<]*)</Title>");
  for (auto it = std::sregex_iterator(reply.begin(), reply.end(), title); it != std::sregex_iterator(); ++it)
    page.titles.push_back((*it)[1]);
  return page;
}

class EightPhotos : public testing::Test {
 protected:
  void SetUp() override {
    const std::string album = root.HostPathOf("/var/mobile/Media/Photos/Many");
    photo_fixtures::WritePicture(album + "/p1.jpg", 8, 8, photo_fixtures::kGrey);
    for (int i = 2; i <= 8; ++i)
      std::filesystem::create_hard_link(album + "/p1.jpg", album + "/p" + std::to_string(i) + ".jpg");
    photos.setRootContainer("Photos on Test");
    photos.LoadPhotoEntries();
  }
  testing_support::TempDeviceRoot root;
  Photos photos;
};

std::string Anchor(int id) { return "Photos%20on%20Test/Many/" + std::to_string(id); }

struct PageCase {
  const char* name;
  int itemCount;
  std::optional<std::string> anchor;
  int offset;
  long long start;
  std::vector<std::string> titles;
  bool anchorMissed;
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class PagingTest : public EightPhotos, public testing::WithParamInterface<PageCase> {};

TEST_P(PagingTest, ListsThePage) {
  const PageCase& c = GetParam();
  LogCapture log;
  Page page = ParsePage(
      List(photos,
           {.container = kRoot + "/Many", .itemCount = c.itemCount, .anchorItem = c.anchor, .anchorOffset = c.offset}));
  EXPECT_EQ(page.start, c.start);
  EXPECT_EQ(page.count, static_cast<long long>(c.titles.size()));
  EXPECT_EQ(page.total, 8);
  EXPECT_EQ(page.titles, c.titles);
  EXPECT_EQ(log.Contains("Unable to find anchor!  "), c.anchorMissed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PagingTest,
    testing::Values(
        PageCase{"AllWithoutAnchor", 0, std::nullopt, 0, 0, {"1", "2", "3", "4", "5", "6", "7", "8"}, false},
        PageCase{"OffsetNeedsAnAnchor", 2, std::nullopt, 3, 0, {"1", "2"}, false},
        PageCase{"AfterTheAnchor", 2, Anchor(5), 0, 5, {"6", "7"}, false},
        PageCase{"OffsetBack", 2, Anchor(5), -1, 4, {"5", "6"}, false},
        PageCase{"SlashAnchor", 1, "/Photos%20on%20Test/Many/2", 0, 2, {"3"}, false},
        PageCase{"FolderUrlAnchor",
                 1,
                 "%2FTiVoConnect%3FCommand%3DQueryContainer%26Container%3DPhotos%2520on%2520Test%2FMany%2F7",
                 0,
                 7,
                 {"8"},
                 false},
        PageCase{"NegativeEndsWithTheAnchor", -3, Anchor(5), 7, 2, {"3", "4", "5"}, false},
        PageCase{"NegativeAtTheStart", -3, Anchor(1), 0, 0, {"1", "2", "3"}, false},
        PageCase{"PastTheEnd", 0, Anchor(8), 5, 13, {}, false},
        PageCase{"MissedAnchorNegative", -3, Anchor(99), 0, 5, {"6", "7", "8"}, true},
        PageCase{"MissedAnchor", 3, Anchor(99), 0, 8, {}, true},
        PageCase{"AnchorThatDoesNotDecode", 3, "%zz", 0, 0, {"1", "2", "3"}, true},
        PageCase{"HugeNegativeCount", INT_MIN, Anchor(5), 0, 0, {"1", "2", "3", "4", "5", "6", "7", "8"}, false},
        PageCase{"HugeOffset", 2, Anchor(5), INT_MAX, 5LL + INT_MAX, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EightPhotos, RandomOrderIsFixedBySeedAndStart) {
  Query query{.container = kRoot + "/Many", .sortOrder = "Random", .randomSeed = 7};
  std::vector<std::string> first = ParsePage(List(photos, query)).titles;
  EXPECT_EQ(ParsePage(List(photos, query)).titles, first);
  std::vector<std::string> sorted = first;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
  EXPECT_NE(first, sorted) << "seed 7 reorders the album";

  query.randomStart = "Photos on Test/Many/4";
  std::vector<std::string> started = ParsePage(List(photos, query)).titles;
  ASSERT_EQ(started.size(), 8u);
  EXPECT_EQ(started[0], "4");
  first.erase(std::find(first.begin(), first.end(), "4"));
  EXPECT_EQ(std::vector<std::string>(started.begin() + 1, started.end()), first);

  query.sortOrder = "Type";
  EXPECT_EQ(ParsePage(List(photos, query)).titles, sorted);
}

}  // namespace
