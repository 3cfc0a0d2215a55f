// A TiVo's walk through the photo tree over a real connection: every folder URL a
// listing hands out lists again, and every photo URL fetches a JPEG.
#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "tests/photos/PhotoFixtures.h"
#include "tests/support/HandlerHarness.h"
#include "tivo/TextCodecs.h"

namespace {

using testing_support::ListingUrls;
using testing_support::RequestFrom;

// What a TiVo's walk from the share's root finds: the folder URLs it listed, and the
// photos (by the last part of their URL) that came back as JPEGs or with no reply.
struct Walk {
  std::set<std::string> listed, sent, unanswered;
  std::string listings;  // every listing's reply, one after the other
};

Walk WalkFromRoot(const std::shared_ptr<Photos>& photos) {
  Walk walk;
  std::deque<std::string> folders = {"/TiVoConnect?Command=QueryContainer&Container=Photos%20on%20Test"};
  while (!folders.empty()) {
    std::string target = folders.front();
    folders.pop_front();
    std::string listing = RequestFrom(photos, target);
    EXPECT_TRUE(listing.starts_with("HTTP/1.0 200 OK\r\n")) << target;
    walk.listed.insert(target);
    walk.listings += listing;
    for (const std::string& url : ListingUrls(listing)) {
      if (url.starts_with("/TiVoConnect?")) {
        folders.push_back(url);
        continue;
      }
      // A library photo's URL is relative to the server's root.
      std::string reply = RequestFrom(photos, (url.starts_with('/') ? url : "/" + url) + "?Width=120&Height=90");
      std::string name = url.substr(url.rfind('/') + 1);
      if (reply.empty()) {
        walk.unanswered.insert(name);
        continue;
      }
      auto picture = photo_fixtures::DecodeJpeg(reply.substr(reply.find("\r\n\r\n") + 4));
      EXPECT_TRUE(picture && (picture->width == 120 || picture->height == 90)) << url;
      walk.sent.insert(name);
    }
  }
  return walk;
}

TEST(Browse, EveryHandedOutUrlAnswers) {
  photo_fixtures::PhotoTree tree;
  const std::string odd = tree.Host("/var/mobile/Media/DCIM/103 ODD");
  photo_fixtures::WritePicture(odd + "/A&B.JPG", 40, 30, photo_fixtures::kGrey);
  photo_fixtures::WritePicture(odd + "/Q?.JPG", 40, 30, photo_fixtures::kGrey);
  photo_fixtures::WritePicture(odd + "/T&J?/C+D.JPG", 40, 30, photo_fixtures::kGrey);
  Walk walk = WalkFromRoot(tree.LoadedPhotos());
  EXPECT_EQ(walk.listed.size(), 11u) << "the root, five albums and five camera directories";
  EXPECT_EQ(walk.sent, (std::set<std::string>{"1", "2", "3", "4", "5", "ANIM.GIF", "IMG_0001.JPG", "IMG_0002.PNG",
                                              "WIDE.PNG", "IMG_0003.JPG", "A&B.JPG", "Q%3F.JPG", "C%2BD.JPG"}));
  EXPECT_EQ(walk.unanswered, (std::set<std::string>{"BROKEN.JPG", "FAKE.JPG"}));
}

// Every character that means something in a URL's query, in a folder name and in a
// file name: the folder lists, the photo comes back, and both titles show the name. A
// decomposed name (an "e" and a combining accent) is shown composed and still lists.
TEST(Browse, NamesWithReservedCharactersRoundTrip) {
  photo_fixtures::PhotoTree tree;
  const std::string reserved = "&%+#?;=";
  for (char c : reserved) {
    std::string folder = tree.Host("/var/mobile/Media/DCIM/104 R" + std::string(1, c) + "S");
    photo_fixtures::WritePicture(folder + "/P" + std::string(1, c) + "Q.JPG", 40, 30, photo_fixtures::kGrey);
  }
  photo_fixtures::WritePicture(tree.Host("/var/mobile/Media/DCIM/105 Cafe\u0301/Cafe\u0301.JPG"), 40, 30,
                               photo_fixtures::kGrey);
  Walk walk = WalkFromRoot(tree.LoadedPhotos());
  EXPECT_NE(walk.listings.find("<Title>105 Caf&#233;</Title>"), std::string::npos);
  EXPECT_NE(walk.listings.find("<Title>Caf&#233;.JPG</Title>"), std::string::npos);
  EXPECT_TRUE(walk.sent.contains("Cafe%CC%81.JPG"));
  for (char c : reserved) {
    std::string name(1, c);
    EXPECT_NE(walk.listings.find("<Title>104 R" + xmlEncode(name) + "S</Title>"), std::string::npos) << c;
    EXPECT_NE(walk.listings.find("<Title>P" + xmlEncode(name) + "Q.JPG</Title>"), std::string::npos) << c;
    EXPECT_TRUE(walk.sent.contains("P" + xmlDecode(fileUrlEncode(name)) + "Q.JPG")) << c;
  }
  EXPECT_EQ(walk.listed.size(), 9u + reserved.size() + 1) << "the root, five albums, three camera directories and ours";
}

}  // namespace
