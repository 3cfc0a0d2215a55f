// Reading the request line and headers from a real connection, and the head's bounds.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/ConnectionLimit.h"
#include "tests/support/HandlerHarness.h"
#include "tests/support/LogCapture.h"
#include "tivo/IntegerValue.h"

using testing_support::RunHandler;

namespace {

// An unset cmd, uri and version means the request line was not taken as a GET; a set but empty
// version means a GET line without one. Names and values pair up by index.
struct ParseCase {
  const char* name;
  std::string request;
  std::optional<std::string> cmd;
  std::optional<std::string> uri;
  std::optional<std::string> version;
  std::vector<std::string> headerNames;
  std::vector<std::string> headerValues;
};

// GoogleTest finds this by argument type, so a failure shows the case's name instead of its raw
// bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class RequestParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RequestParsing, FillsRequestFields) {
  const ParseCase& c = GetParam();
  TiVoHTTPHandler handler;
  // Closing the write side gives every case an end, even EmptyConnection, which sends nothing and
  // would otherwise wait for the idle limit.
  RunHandler(handler, c.request, /*closeAfterWrite=*/true);
  EXPECT_EQ(handler.GetCommand(), c.cmd);
  EXPECT_EQ(handler.GetURI(), c.uri);
  EXPECT_EQ(handler.GetVersion(), c.version);
  EXPECT_EQ(handler.GetHeaderNames(), c.headerNames);
  EXPECT_EQ(handler.GetHeaderValues(), c.headerValues);
}

// The names become test name suffixes, so they must be unique and hold only letters, digits or
// underscores. In LongHeaderLineCut, A, colon, space and 1020 letters fill the 1023-byte piece, Z
// is the byte lost, and X: y then parses as a header of its own. A method other than GET leaves
// the request fields unset, though its headers are still collected.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestParsing,
    ::testing::Values(
        ParseCase{"QueryWithVersion",
                  "GET /TiVoConnect?Command=QueryContainer&Container=%2F HTTP/1.1\r\n\r\n",
                  "GET",
                  "/TiVoConnect?Command=QueryContainer&Container=%2F",
                  "HTTP/1.1",
                  {},
                  {}},
        ParseCase{"LfOnlyLines",
                  "GET / HTTP/1.0\ntsn: 123\nHost: a\n\n",
                  "GET",
                  "/",
                  "HTTP/1.0",
                  {"tsn", "Host"},
                  {"123", "a"}},
        ParseCase{"NoSpaceAfterColonLosesOneByte",
                  "GET / HTTP/1.0\r\nHost:localhost\r\n\r\n",
                  "GET",
                  "/",
                  "HTTP/1.0",
                  {"Host"},
                  {"ocalhost"}},
        ParseCase{"NameAndColonOnly", "GET / HTTP/1.0\r\nX-Empty:\r\n\r\n", "GET", "/", "HTTP/1.0", {"X-Empty"}, {""}},
        ParseCase{"LinesWithoutColonOrStartingWithColonIgnored",
                  "GET / HTTP/1.0\r\nno colon here\r\n: value\r\nA: 1\r\nA: 2\r\n\r\n",
                  "GET",
                  "/",
                  "HTTP/1.0",
                  {"A", "A"},
                  {"1", "2"}},
        ParseCase{"NoVersion", "GET /a\r\n\r\n", "GET", "/a", "", {}, {}},
        ParseCase{"CrInsideLineDropped", "GET /x\ry HTTP/1.0\r\n\r\n", "GET", "/xy", "HTTP/1.0", {}, {}},
        ParseCase{"LowerCaseMethodNotGet",
                  "get / HTTP/1.0\r\nA: b\r\n\r\n",
                  std::nullopt,
                  std::nullopt,
                  std::nullopt,
                  {"A"},
                  {"b"}},
        ParseCase{"OtherMethod", "HEAD / HTTP/1.0\r\n\r\n", std::nullopt, std::nullopt, std::nullopt, {}, {}},
        ParseCase{"EmptyConnection", "", std::nullopt, std::nullopt, std::nullopt, {}, {}},
        // A request line is read whole up to 8 KiB (a long track URL is about 1,400 bytes).
        ParseCase{"LongRequestLineWhole",
                  "GET /" + std::string(1400, 'a') + " HTTP/1.0\r\nB: c\r\n\r\n",
                  "GET",
                  "/" + std::string(1400, 'a'),
                  "HTTP/1.0",
                  {"B"},
                  {"c"}},
        // A header line is read in pieces of 1023 bytes: the 1024th is lost, the rest
        // comes as the next line.
        ParseCase{"LongHeaderLineCut",
                  "GET / HTTP/1.0\r\nA: " + std::string(1020, 'a') + "ZX: y\r\n\r\n",
                  "GET",
                  "/",
                  "HTTP/1.0",
                  {"A", "X"},
                  {std::string(1020, 'a'), "y"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestParsingTest, GetHeaderIsExactAndFirstWins) {
  TiVoHTTPHandler handler;
  // Both tsn lines are kept in the header list; the lookup returns the earlier one and compares
  // names with their case.
  RunHandler(handler, "GET / HTTP/1.0\r\ntsn: first\r\ntsn: second\r\n\r\n");
  EXPECT_EQ(handler.GetHeader("tsn"), "first");
  EXPECT_EQ(handler.GetHeader("TSN"), std::nullopt);
  EXPECT_EQ(handler.GetHeader("missing"), std::nullopt);
}

TEST(RequestParsingTest, NonGetGetsNoReply) {
  for (const char* request : {"get / HTTP/1.0\r\n\r\n", "HEAD / HTTP/1.0\r\n\r\n", "POST / HTTP/1.0\r\n\r\n"}) {
    TiVoHTTPHandler handler;
    // The write side stays open, so the empty reply ends because the handler closes the connection
    // after the head, not because the client left.
    EXPECT_EQ(RunHandler(handler, request), "") << request;
  }
}

TEST(RequestParsingTest, HeadPastABoundIsDroppedUnanswered) {
  struct Case {
    const char* name;
    std::string request;
    const char* reason;
  };
  std::string manyHeaders = "GET / HTTP/1.0\r\n";
  for (int i = 0; i < 101; ++i) manyHeaders += "X-" + std::to_string(i) + ": v\r\n";
  manyHeaders += "\r\n";
  // The long header is 9003 bytes with its name. It is refused although header lines are read in
  // smaller pieces, so the pieces of one line count together towards the bound.
  const Case cases[] = {
      {"header line over 8 KiB", "GET / HTTP/1.0\r\nX: " + std::string(9000, 'x') + "\r\n\r\n", "line too long"},
      {"101 header lines", manyHeaders, "too many header lines"},
  };
  for (const Case& c : cases) {
    testing_support::LogCapture log;
    TiVoHTTPHandler handler;
    EXPECT_EQ(RunHandler(handler, c.request), "") << c.name;
    EXPECT_TRUE(log.Contains(c.reason)) << c.name;
  }
}

TEST(RequestParsingTest, ARequestLineOver8KiBIsAnswered414AndNothingElse) {
  const std::string head = "GET /";
  const std::string tail = " HTTP/1.0\r\n";
  // The longest line served is 8192 bytes; one more and the request is refused.
  const std::string longest = head + std::string(8192 - head.size() - tail.size() + 2, 'x') + tail;
  // The bound leaves out the CR LF, hence the 2 added to the padding: 5 + 8178 + 11 bytes make
  // 8194, of which 8192 count.
  ASSERT_EQ(longest.size() - 2, TiVoHTTPHandler::kMaxLineBytes);
  {
    TiVoHTTPHandler handler;
    EXPECT_EQ(RunHandler(handler, longest + "\r\n").substr(0, 16), "HTTP/1.0 200 OK\n");
  }
  // The lines are 8193 and 17192 bytes, one just past the bound and one more than twice it, each
  // followed by a long header that must not add to the reply.
  for (size_t extra : {size_t{1}, size_t{9000}}) {
    testing_support::LogCapture log;
    TiVoHTTPHandler handler;
    std::string request = head + std::string(8192 - head.size() - tail.size() + 2 + extra, 'x') + tail +
                          "X: " + std::string(5000, 'h') + "\r\n\r\n";
    EXPECT_EQ(RunHandler(handler, request, true), "HTTP/1.0 414 Request-URI Too Long\r\n\r\n") << extra;
    // The refused line is never parsed, so even its method stays unset.
    EXPECT_EQ(handler.GetCommand(), std::nullopt);
    EXPECT_TRUE(log.Contains("request line longer than 8192 bytes")) << extra;
  }
}

TEST(RequestParsingTest, HundredHeaderLinesAreStillServed) {
  std::string request = "GET / HTTP/1.0\r\n";
  for (int i = 0; i < 99; ++i) request += "X-" + std::to_string(i) + ": v\r\n";
  request += "\r\n";
  TiVoHTTPHandler handler;
  EXPECT_EQ(RunHandler(handler, request).substr(0, 16), "HTTP/1.0 200 OK\n");
  EXPECT_EQ(handler.GetHeaderNames().size(), 99u);
}

TEST(RequestParsingTest, IdleClientIsDroppedAfterTheLimit) {
  // Silence from the start (a connection is accepted before its request arrives), and a
  // complete request line then silence: the head never ends, so nothing is answered.
  for (const char* sent : {"", "GET / HTTP/1.0\r\n"}) {
    testing_support::LogCapture log;
    TiVoHTTPHandler handler;
    // Shorter than the default, so the test need not sit that out. The write side stays open, so
    // the handler meets silence, not the end of the stream.
    handler.setIdleLimit(std::chrono::milliseconds(100));
    EXPECT_EQ(RunHandler(handler, sent), "") << sent;
    EXPECT_TRUE(log.Contains("idle too long")) << sent;
  }
}

TEST(RequestParsingTest, ARequestArrivingAfterTheReadWaitsIsAnswered) {
  // Alone on the server, the first read watches briefly for the request before it
  // sleeps; beside another connection it sleeps at once. Either way a request sent only
  // once the read has gone to sleep (the idle limit is then on the socket) is answered.
  for (const bool alone : {true, false}) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    auto limit = std::make_shared<ConnectionLimit>(4);
    if (!alone) {
      // Admitting the test's own end makes a second connection for the limit to count; no handler
      // serves it.
      ASSERT_TRUE(limit->Admit(pair[0], 0));
    }
    const std::optional<uint64_t> ticket = limit->Admit(pair[1], 0);
    ASSERT_TRUE(ticket);
    TiVoHTTPHandler handler;
    handler.setClientSock(pair[1]);
    handler.setConnectionTicket(limit, *ticket);
    std::thread worker([&handler] { handler.ProcessRequest(); });

    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    timeval idle{};
    // A zero SO_RCVTIMEO means no timeout. The socket starts that way, so the first non-zero value
    // shows that the handler has set its idle limit and is about to sleep in the read. Sending
    // sooner could let the request be found without that sleep.
    do {
      std::this_thread::yield();
      socklen_t length = sizeof idle;
      getsockopt(pair[1], SOL_SOCKET, SO_RCVTIMEO, &idle, &length);
    } while (idle.tv_sec == 0 && idle.tv_usec == 0 && std::chrono::steady_clock::now() < giveUp);
    // If the polling ran out of time, the value is still zero and this reports it.
    EXPECT_EQ(idle.tv_sec, TiVoHTTPHandler::kIdleLimit.count()) << alone;

    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(send(pair[0], request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    const std::string reply = testing_support::ReadUntilClosed(pair[0]);
    worker.join();
    close(pair[0]);
    EXPECT_EQ(reply.substr(0, 16), "HTTP/1.0 200 OK\n") << alone;
  }
}

TEST(RequestParsingTest, ClientClosingAfterRequestLineIsAnswered) {
  TiVoHTTPHandler handler;
  // The end of the stream after a complete request line closes the head as a blank line would.
  // With the write side left open, the same bytes run into the idle limit instead.
  std::string reply = RunHandler(handler, "GET / HTTP/1.0\r\n", /*closeAfterWrite=*/true);
  EXPECT_EQ(reply.substr(0, 16), "HTTP/1.0 200 OK\n");
}

TEST(IntegerValueTest, LeadingDecimalInteger) {
  struct Case {
    const char* text;
    int value;
  };
  // Leading white space and one sign are accepted, then digits up to the first other character.
  // Text without digits there gives 0, so "- 5" is 0 because a space follows the sign. Values out
  // of range stop at the int limits: 99999999999 gives 2147483647 with a 32-bit int.
  const Case cases[] = {{"640", 640},
                        {"  -90", -90},
                        {"+7x", 7},
                        {"abc", 0},
                        {"", 0},
                        {"12abc", 12},
                        {"99999999999", INT_MAX},
                        {"-99999999999", INT_MIN},
                        {"- 5", 0},
                        {"\t3", 3}};
  for (const Case& c : cases) EXPECT_EQ(IntegerValue(c.text), c.value) << c.text;
}

}  // namespace
