// A TiVo's walk through the photo tree over a real connection: every folder URL a
// listing hands out lists again, and every photo URL fetches a JPEG.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <regex>
#include <set>
#include <thread>

#include "http/TiVoHTTPHandler.h"
#include "tests/photos/PhotoFixtures.h"
#include "tivo/TextCodecs.h"

namespace {

// Sends one request to a new handler over a socket pair and returns the whole reply.
std::string Request(const std::shared_ptr<Photos>& photos, const std::string& target) {
  int pair[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  TiVoHTTPHandler handler;
  auto providers = std::make_shared<ContentProviders>();
  providers->Add(photos);
  handler.setProviders(providers);
  handler.setClientSock(pair[1]);
  std::thread worker([&handler] { handler.ProcessRequest(); });
  std::string request = "GET " + target + " HTTP/1.0\r\n\r\n";
  EXPECT_EQ(send(pair[0], request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string reply;
  char buffer[8192];
  ssize_t count;
  while ((count = recv(pair[0], buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<size_t>(count));
  worker.join();
  close(pair[0]);
  return reply;
}

std::vector<std::string> Urls(const std::string& listing) {
  std::vector<std::string> urls;
  std::regex url("<Url>([^<]*)</Url>");
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), url); it != std::sregex_iterator(); ++it)
    urls.push_back(xmlDecode((*it)[1].str()));
  return urls;
}

TEST(Browse, EveryHandedOutUrlAnswers) {
  photo_fixtures::PhotoTree tree;
  const std::string odd = tree.Host("/var/mobile/Media/DCIM/103 ODD");
  photo_fixtures::WritePicture(odd + "/A&B.JPG", 40, 30, photo_fixtures::kGrey);
  photo_fixtures::WritePicture(odd + "/Q?.JPG", 40, 30, photo_fixtures::kGrey);
  photo_fixtures::WritePicture(odd + "/T&J?/C+D.JPG", 40, 30, photo_fixtures::kGrey);
  auto photos = tree.LoadedPhotos();

  std::deque<std::string> folders = {"/TiVoConnect?Command=QueryContainer&Container=Photos%20on%20Test"};
  std::set<std::string> listed, sent, unanswered;
  while (!folders.empty()) {
    std::string target = folders.front();
    folders.pop_front();
    std::string listing = Request(photos, target);
    ASSERT_TRUE(listing.starts_with("HTTP/1.0 200 OK\r\n")) << target;
    listed.insert(target);
    for (const std::string& url : Urls(listing)) {
      if (url.starts_with("/TiVoConnect?")) {
        folders.push_back(url);
        continue;
      }
      // A library photo's URL is relative to the server's root.
      std::string reply = Request(photos, (url.starts_with('/') ? url : "/" + url) + "?Width=120&Height=90");
      std::string name = url.substr(url.rfind('/') + 1);
      if (reply.empty()) {
        unanswered.insert(name);
        continue;
      }
      auto picture = photo_fixtures::DecodeJpeg(reply.substr(reply.find("\r\n\r\n") + 4));
      ASSERT_TRUE(picture) << url;
      EXPECT_TRUE(picture->width == 120 || picture->height == 90) << url;
      sent.insert(name);
    }
  }
  EXPECT_EQ(listed.size(), 11u) << "the root, five albums and five camera directories";
  EXPECT_EQ(sent, (std::set<std::string>{"1", "2", "3", "4", "5", "ANIM.GIF", "IMG_0001.JPG", "IMG_0002.PNG",
                                         "WIDE.PNG", "IMG_0003.JPG", "A&B.JPG", "Q%3F.JPG", "C+D.JPG"}));
  EXPECT_EQ(unanswered, (std::set<std::string>{"BROKEN.JPG", "FAKE.JPG"}));
}

}  // namespace
