// How a GET is routed: providers first, then TiVoConnect commands, then the default page.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/http/HandlerHarness.h"
#include "tests/support/LogCapture.h"

using platform::Level;
using testing_support::LogCapture;
using testing_support::RunHandler;

namespace {

// Claims paths and containers that begin with its prefix and records what it was asked.
class FakePhotos : public PhotoProvider {
 public:
  bool isPhotoFilePrefix(const std::optional<std::string>& path) override {
    return path && path->starts_with("/Photos");
  }
  void SendFile(const std::string& path, int width, int height, int rotation, HttpDelegate& out) override {
    calls.push_back("SendFile " + path + " " + std::to_string(width) + " " + std::to_string(height) + " " +
                    std::to_string(rotation));
    out.WriteString("photo");
  }
  void QueryContainer(const std::string& container, int itemCount, const std::optional<std::string>& anchorItem,
                      int anchorOffset, bool recursive, const std::optional<std::string>& sortOrder,
                      int randomSeed, const std::optional<std::string>& randomStart,
                      const std::optional<std::string>& filter, HttpDelegate& out) override {
    auto text = [](const std::optional<std::string>& value) { return value.value_or("<none>"); };
    calls.push_back("Query " + container + " " + std::to_string(itemCount) + " " + text(anchorItem) + " " +
                    std::to_string(anchorOffset) + " " + (recursive ? "yes" : "no") + " " + text(sortOrder) + " " +
                    std::to_string(randomSeed) + " " + text(randomStart) + " " + text(filter));
    out.WriteString("photo listing");
  }
  std::vector<std::string> calls;
};

class FakeMusic : public MusicProvider {
 public:
  bool isMusicFilePrefix(const std::optional<std::string>& path) override {
    return path && (path->starts_with("/Music") || path->starts_with("/Photos"));
  }
  void SendFile(const std::string& path, HttpDelegate& out) override {
    calls.push_back("SendFile " + path);
    out.WriteString("music");
  }
  void QueryContainer(const std::string& container, int, const std::optional<std::string>&, int, bool,
                      const std::optional<std::string>&, int, const std::optional<std::string>&,
                      const std::optional<std::string>&, HttpDelegate& out) override {
    calls.push_back("Query " + container);
    out.WriteString("music listing");
  }
  std::vector<std::string> calls;
};

const std::string kDefaultPage =
    "HTTP/1.0 200 OK\nContent-Type: text/html\n\n<html><h1>TiVoConnect for the iPhone</h1></html>\n";
const std::string kUnsupportedPage =
    "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html><h1>TiVoConnect Unsupported "
    "Command</h1></html>\r\n";
const std::string kUnknownContainer = "HTTP/1.0 404 Not Found\r\nServer: Tervane/1.2\r\n\r\n";

struct DispatchCase {
  const char* name;
  std::string target;
  std::string reply;
  std::vector<std::string> photoCalls;
  std::vector<std::string> musicCalls;
  std::string logLine;  // a line the dispatch must write, empty for none checked
};

void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, RoutesTheRequest) {
  const DispatchCase& c = GetParam();
  LogCapture log;
  auto photos = std::make_shared<FakePhotos>();
  auto music = std::make_shared<FakeMusic>();
  TiVoHTTPHandler handler;
  handler.setPhotos(photos);
  handler.setMusic(music);
  EXPECT_EQ(RunHandler(handler, "GET " + c.target + " HTTP/1.0\r\n\r\n"), c.reply);
  EXPECT_EQ(photos->calls, c.photoCalls);
  EXPECT_EQ(music->calls, c.musicCalls);
  if (!c.logLine.empty()) {
    EXPECT_TRUE(log.Contains(c.logLine)) << c.logLine;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, Dispatch,
    ::testing::Values(
        DispatchCase{"DefaultPageForSlash", "/", kDefaultPage, {}, {}, "Not a TiVoConnect command."},
        DispatchCase{"DefaultPageForIndex", "/index.html", kDefaultPage, {}, {}, ""},
        DispatchCase{"CommandNotFirst", "/TiVoConnect?Container=%2F&Command=QueryContainer", kUnsupportedPage, {},
                     {}, "Unsupported command: Container=%2F."},
        DispatchCase{"QueryItem", "/TiVoConnect?Command=QueryItem&Url=x", kUnsupportedPage, {}, {},
                     "Received QueryItem command."},
        DispatchCase{"FlushServer", "/TiVoConnect?Command=FlushServer", kUnsupportedPage, {}, {},
                     "Unsupported command: Command=FlushServer."},
        DispatchCase{"NoQuery", "/TiVoConnect", kUnsupportedPage, {}, {}, "Unsupported command: ."},
        DispatchCase{"LowerCaseSlashIsNotRoot", "/TiVoConnect?Command=QueryContainer&Container=%2f",
                     kUnknownContainer, {}, {}, "QueryContainer for an unknown Container: %2f"},
        DispatchCase{"MissingContainer", "/TiVoConnect?Command=QueryContainer&ItemCount=5", kUnknownContainer, {},
                     {}, "QueryContainer for an unknown Container: "},
        DispatchCase{"VideoGetsNothing", "/TiVoConnect?Command=QueryContainer&Container=Video", "", {}, {}, ""},
        DispatchCase{"PhotoFileWithSize", "/Photos/a.jpg?Width=640&Height=480&Rotation=90", "photo",
                     {"SendFile /Photos/a.jpg 640 480 90"}, {}, "sent photo"},
        DispatchCase{"PhotoFileBadWidthLaterWins", "/Photos/a.jpg?Width=abc&Height=1&Height=2", "photo",
                     {"SendFile /Photos/a.jpg 0 2 0"}, {}, ""},
        DispatchCase{"PhotoFileNoQuery", "/Photos/a.jpg", "photo", {"SendFile /Photos/a.jpg 0 0 0"}, {}, ""},
        DispatchCase{"MusicFile", "/Music/a.mp3?x=1", "music", {}, {"SendFile /Music/a.mp3"}, "sent music"},
        DispatchCase{"PhotoContainerAllParameters",
                     "/TiVoConnect?Command=QueryContainer&Container=/Photos/x&ItemCount=-8&AnchorItem=a%20b"
                     "&AnchorOffset=3&Recurse=Yes&SortOrder=Random&RandomSeed=42&RandomStart=s&Filter=image"
                     "&Width=1&Height=2",
                     "photo listing", {"Query /Photos/x -8 a%20b 3 yes Random 42 s image"}, {}, ""},
        DispatchCase{"RecurseOtherCaseIsFalse",
                     "/TiVoConnect?Command=QueryContainer&Container=/Photos/x&Recurse=yes&Recurse=No",
                     "photo listing", {"Query /Photos/x 0 <none> 0 no <none> 0 <none> <none>"}, {}, ""},
        DispatchCase{"MusicContainer", "/TiVoConnect?Command=QueryContainer&Container=/Music", "music listing", {},
                     {"Query /Music"}, ""},
        DispatchCase{"SecondQuestionMarkEndsQuery",
                     "/TiVoConnect?Command=QueryContainer&Container=/Music?Container=/Photos", "music listing", {},
                     {"Query /Music"}, ""},
        DispatchCase{"PrefixMatchOfTiVoConnect", "/TiVoConnectX?Command=FlushServer", kUnsupportedPage, {}, {},
                     ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DispatchTest, WithoutProvidersFilePathsGetTheDefaultPage) {
  TiVoHTTPHandler handler;
  EXPECT_EQ(RunHandler(handler, "GET /Photos/a.jpg HTTP/1.0\r\n\r\n"), kDefaultPage);
}

TEST(HttpDelegateTest, StatusLinesAndEmptyWrites) {
  struct Case {
    int code;
    std::string bytes;
  };
  for (const Case& c : {Case{200, "HTTP/1.0 200 OK\n"}, Case{404, "HTTP/1.0 404 Not Found\r\n"}, Case{500, ""}}) {
    // A provider that writes only a status line shows what SetStatus sends.
    class StatusOnly : public FakeMusic {
     public:
      explicit StatusOnly(int code) : code_(code) {}
      void SendFile(const std::string&, HttpDelegate& out) override {
        EXPECT_TRUE(out.WriteData("", 0));
        out.SetStatus(code_);
        EXPECT_TRUE(out.WriteLine("x"));
      }
      int code_;
    };
    TiVoHTTPHandler handler;
    handler.setMusic(std::make_shared<StatusOnly>(c.code));
    EXPECT_EQ(RunHandler(handler, "GET /Music/a HTTP/1.0\r\n\r\n"), c.bytes + "x\r\n") << c.code;
  }
}

TEST(HttpDelegateTest, WriteStringStopsAtZeroByteAndLargeWritesArriveWhole) {
  class Writer : public FakeMusic {
   public:
    void SendFile(const std::string&, HttpDelegate& out) override {
      out.WriteString(std::string_view("ab\0cd", 5));
      std::string big(100000, 'z');
      EXPECT_TRUE(out.WriteData(big.data(), static_cast<int>(big.size())));
    }
  };
  TiVoHTTPHandler handler;
  handler.setMusic(std::make_shared<Writer>());
  EXPECT_EQ(RunHandler(handler, "GET /Music/a HTTP/1.0\r\n\r\n"), "ab" + std::string(100000, 'z'));
}

TEST(HttpDelegateTest, WriteToAClosedPeerFailsWithAnErrorLine) {
  LogCapture log;
  class Writer : public FakeMusic {
   public:
    void SendFile(const std::string&, HttpDelegate& out) override {
      std::string big(1 << 20, 'z');
      result = true;
      for (int i = 0; i < 64 && result; ++i) result = out.WriteData(big.data(), static_cast<int>(big.size()));
    }
    bool result = true;
  };
  auto writer = std::make_shared<Writer>();
  TiVoHTTPHandler handler;
  handler.setMusic(writer);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  handler.setClientSock(pair[1]);
  std::string request = "GET /Music/a HTTP/1.0\r\n\r\n";
  ASSERT_EQ(send(pair[0], request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  shutdown(pair[0], SHUT_RD);
  close(pair[0]);
  handler.ProcessRequest();
  EXPECT_FALSE(writer->result);
  EXPECT_TRUE(log.Contains("Error sending bytes ("));
}

}  // namespace
