// How a GET is routed: providers first, then TiVoConnect commands, then the default page.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ConnectionHarness.h"
#include "tests/support/LogCapture.h"

using os::Level;
using testing_support::LogCapture;
using testing_support::RunConnection;

namespace {

// Claims paths and containers that begin with one of its prefixes and records what it
// was asked.
class FakeProvider : public ContentProvider {
 public:
  // The name doubles as the reply body, so the bytes a client reads tell which provider answered:
  // "photo" for a file, "photo listing" for a container.
  FakeProvider(std::string name, std::vector<std::string> prefixes)
      : name_(std::move(name)), prefixes_(std::move(prefixes)) {}
  // This is a plain prefix test without a path boundary, so "/Photos" would also claim "/Photosx".
  // The question itself is not recorded: a provider that was asked but passed over keeps an empty
  // call list.
  bool Claims(const std::string& path) const override {
    for (const std::string& prefix : prefixes_) {
      if (path.starts_with(prefix)) return true;
    }
    return false;
  }
  // Records the path followed by width, height and rotation, so
  // /Photos/a.jpg?Width=640&Height=480&Rotation=90 becomes "SendFile /Photos/a.jpg 640 480 90".
  // The path is expected to arrive without its query string, and parameters that were not given
  // show as 0.
  Reply SendFile(const std::string& path, const FileQuery& query) const override {
    calls.push_back("SendFile " + path + " " + std::to_string(query.width) + " " + std::to_string(query.height) + " " +
                    std::to_string(query.rotation));
    return Reply::Whole(name_);
  }
  Reply QueryContainer(const ContainerQuery& query) const override {
    auto text = [](const std::optional<std::string>& value) { return value.value_or("<none>"); };
    calls.push_back("Query " + text(query.container) + " " + std::to_string(query.itemCount) + " " +
                    text(query.anchorItem) + " " + std::to_string(query.anchorOffset) + " " +
                    (query.recursive ? "yes" : "no") + " " + text(query.sortOrder) + " " +
                    std::to_string(query.randomSeed) + " " + text(query.randomStart) + " " + text(query.filter));
    // The body is produced by a callback that holds `this`, so the provider must stay alive until
    // the reply has been sent. The call was recorded above, before any of the body is written.
    return Reply::Made("", [this](ReplySink& out) { return out.Write(name_ + " listing"); });
  }
  // Mutable because the provider methods are const and still have to record. Entries stay in call
  // order, and the test compares the whole list.
  mutable std::vector<std::string> calls;

 private:
  std::string name_;
  std::vector<std::string> prefixes_;
};

// Photos first, then music, which also claims the photo paths: the first claim wins.
struct Providers {
  // Members are initialised in declaration order, so both providers must stay declared above
  // `all`, whose initialiser reads them.
  std::shared_ptr<FakeProvider> photos = std::make_shared<FakeProvider>("photo", std::vector<std::string>{"/Photos"});
  std::shared_ptr<FakeProvider> music =
      std::make_shared<FakeProvider>("music", std::vector<std::string>{"/Music", "/Photos"});
  std::shared_ptr<ContentProviders> all = [this] {
    auto registry = std::make_shared<ContentProviders>();
    // The order of these two calls decides who gets a path both claim. With music added first, the
    // /Photos cases would be answered with "music" and fail.
    registry->Add(photos);
    registry->Add(music);
    return registry;
  }();
};

// Builds the long URL: "%C3%A9" is 6 bytes, so 230 of them make 1,380, and "/Music/" and ".mp3"
// bring the target to 1,391. A count of zero or less gives an empty string.
std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// Replies are compared byte for byte, and this page ends its lines with a bare LF where the two
// 404 replies below use CR LF. Making them uniform here would break the comparison.
const std::string kDefaultPage =
    "HTTP/1.0 200 OK\nContent-Type: text/html\n\n<html><h1>TiVoConnect for the iPhone</h1></html>\n";
const std::string kUnsupportedPage =
    "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html><h1>TiVoConnect Unsupported "
    "Command</h1></html>\r\n";
// An unknown container is answered with a head alone; nothing follows the blank line.
const std::string kUnknownContainer = "HTTP/1.0 404 Not Found\r\nServer: Tervane/1.2\r\n\r\n";

struct DispatchCase {
  const char* name;
  // Goes between "GET " and " HTTP/1.0" as it stands, so it must already be escaped and contain no
  // blanks.
  std::string target;
  // The complete expected output. An empty string means that the connection closes without sending
  // a byte, as for Container=Video.
  std::string reply;
  // An empty list is a check too: it says that this provider must not have been asked to serve
  // anything.
  std::vector<std::string> photoCalls;
  std::vector<std::string> musicCalls;
  std::string logLine;  // a line the dispatch must write, empty for none checked
};

// GoogleTest finds this through the namespace of DispatchCase, so it must stay beside the type.
// Without it, a failure would print the raw bytes of the struct.
void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, RoutesTheRequest) {
  const DispatchCase& c = GetParam();
  // Created before the connection runs, so that the lines written while routing are captured.
  LogCapture log;
  Providers providers;
  EXPECT_EQ(RunConnection("GET " + c.target + " HTTP/1.0\r\n\r\n", false,
                          [&](Connection& connection) { connection.setProviders(providers.all); }),
            c.reply);
  // Both lists are compared for all cases, so a request handed to the wrong provider, or to both,
  // fails even if the reply looks right.
  EXPECT_EQ(providers.photos->calls, c.photoCalls);
  EXPECT_EQ(providers.music->calls, c.musicCalls);
  if (!c.logLine.empty()) {
    EXPECT_TRUE(log.Contains(c.logLine)) << c.logLine;
  }
}

// The cases fix these rules. Command must be the first parameter, and the log names whichever
// parameter stood there instead. Values reach a provider undecoded, so a%20b stays a%20b. The last
// of a repeated key wins: Height=1&Height=2 gives 2. Text that is no number gives 0. A second
// question mark ends the query, so Container=/Music?Container=/Photos asks for /Music. A path that
// merely begins with /TiVoConnect counts as a command and gets the unsupported page, not the
// default one.
INSTANTIATE_TEST_SUITE_P(
    Targets, Dispatch,
    ::testing::Values(
        DispatchCase{"DefaultPageForSlash", "/", kDefaultPage, {}, {}, "Not a TiVoConnect command."},
        DispatchCase{"DefaultPageForIndex", "/index.html", kDefaultPage, {}, {}, ""},
        DispatchCase{"CommandNotFirst",
                     "/TiVoConnect?Container=%2F&Command=QueryContainer",
                     kUnsupportedPage,
                     {},
                     {},
                     "Unsupported command: Container=%2F."},
        DispatchCase{"QueryItem",
                     "/TiVoConnect?Command=QueryItem&Url=x",
                     kUnsupportedPage,
                     {},
                     {},
                     "Unsupported command: Command=QueryItem."},
        DispatchCase{"FlushServer",
                     "/TiVoConnect?Command=FlushServer",
                     kUnsupportedPage,
                     {},
                     {},
                     "Unsupported command: Command=FlushServer."},
        DispatchCase{"NoQuery", "/TiVoConnect", kUnsupportedPage, {}, {}, "Unsupported command: ."},
        DispatchCase{"LowerCaseSlashIsNotRoot",
                     "/TiVoConnect?Command=QueryContainer&Container=%2f",
                     kUnknownContainer,
                     {},
                     {},
                     "QueryContainer for an unknown Container: %2f"},
        DispatchCase{"MissingContainer",
                     "/TiVoConnect?Command=QueryContainer&ItemCount=5",
                     kUnknownContainer,
                     {},
                     {},
                     "QueryContainer for an unknown Container: "},
        DispatchCase{"VideoGetsNothing", "/TiVoConnect?Command=QueryContainer&Container=Video", "", {}, {}, ""},
        DispatchCase{"PhotoFileWithSize",
                     "/Photos/a.jpg?Width=640&Height=480&Rotation=90",
                     "photo",
                     {"SendFile /Photos/a.jpg 640 480 90"},
                     {},
                     ""},
        DispatchCase{"PhotoFileBadWidthLaterWins",
                     "/Photos/a.jpg?Width=abc&Height=1&Height=2",
                     "photo",
                     {"SendFile /Photos/a.jpg 0 2 0"},
                     {},
                     ""},
        DispatchCase{"PhotoFileNoQuery", "/Photos/a.jpg", "photo", {"SendFile /Photos/a.jpg 0 0 0"}, {}, ""},
        DispatchCase{"MusicFile", "/Music/a.mp3?x=1", "music", {}, {"SendFile /Music/a.mp3 0 0 0"}, ""},
        DispatchCase{"PhotoContainerAllParameters",
                     "/TiVoConnect?Command=QueryContainer&Container=/Photos/x&ItemCount=-8&AnchorItem=a%20b"
                     "&AnchorOffset=3&Recurse=Yes&SortOrder=Random&RandomSeed=42&RandomStart=s&Filter=image"
                     "&Width=1&Height=2",
                     "photo listing",
                     {"Query /Photos/x -8 a%20b 3 yes Random 42 s image"},
                     {},
                     ""},
        DispatchCase{"RecurseOtherCaseIsFalse",
                     "/TiVoConnect?Command=QueryContainer&Container=/Photos/x&Recurse=yes&Recurse=No",
                     "photo listing",
                     {"Query /Photos/x 0 <none> 0 no <none> 0 <none> <none>"},
                     {},
                     ""},
        DispatchCase{"MusicContainer",
                     "/TiVoConnect?Command=QueryContainer&Container=/Music",
                     "music listing",
                     {},
                     {"Query /Music 0 <none> 0 no <none> 0 <none> <none>"},
                     ""},
        DispatchCase{"SecondQuestionMarkEndsQuery",
                     "/TiVoConnect?Command=QueryContainer&Container=/Music?Container=/Photos",
                     "music listing",
                     {},
                     {"Query /Music 0 <none> 0 no <none> 0 <none> <none>"},
                     ""},
        // A track with long non-ASCII folder and file names: a URL of about 1,400 bytes.
        DispatchCase{"LongTrackUrlReachesTheProvider",
                     "/Music/" + Repeated("%C3%A9", 230) + ".mp3",
                     "music",
                     {},
                     {"SendFile /Music/" + Repeated("%C3%A9", 230) + ".mp3 0 0 0"},
                     ""},
        DispatchCase{"PrefixMatchOfTiVoConnect", "/TiVoConnectX?Command=FlushServer", kUnsupportedPage, {}, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With no registry set, a file path falls through to the default page with status 200 rather than
// to a 404.
TEST(DispatchTest, WithoutProvidersFilePathsGetTheDefaultPage) {
  EXPECT_EQ(RunConnection("GET /Photos/a.jpg HTTP/1.0\r\n\r\n"), kDefaultPage);
}

}  // namespace
