// Reading a request head: the parser on its own, fed bytes whole and one at a time, and a
// real connection's bounds on the head.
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

#include "http/RequestParser.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/LogCapture.h"
#include "tivo/IntegerValue.h"

using testing_support::RunConnection;

namespace {

using namespace std::string_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

// One request head and what the parser must make of it. An empty method stands for a request line
// that is not a GET; its target and version are then empty as well, though its headers are still
// collected.
struct ParseCase {
  const char* name;
  // A std::string, because one case holds zero bytes. That case also needs the `s` suffix on its
  // literal, or the text would end at the first zero.
  std::string request;
  std::string method;
  std::string target;
  std::string version;
  // Compared in order of arrival, with names in the case they were sent. Repeated names stay
  // separate entries: "A: 1" and "A: 2" give two pairs.
  Headers headers;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class RequestParsing : public ::testing::TestWithParam<ParseCase> {};

// The same head whether it comes at once or a byte at a time, and whether the peer then
// closes or not; and nothing after the blank line is taken.
TEST_P(RequestParsing, FillsTheRequest) {
  const ParseCase& c = GetParam();
  // The first size is one more than the head, so a single feed carries the whole head and the "N"
  // of the text after it. The second size splits every line end and every name from its value,
  // which shows that the parser keeps its state between feeds.
  for (const size_t piece : {c.request.size() + 1, size_t{1}}) {
    RequestParser parser;
    const std::string sent = c.request + "NEXT";
    size_t used = 0;
    // Feeding stops once the parser leaves kReading, so the rest of "NEXT" is not offered to it.
    // `substr` shortens the last piece when fewer bytes remain.
    for (size_t at = 0; at < sent.size() && parser.state() == RequestParser::State::kReading; at += piece) {
      used += parser.Feed(std::string_view(sent).substr(at, piece));
    }
    // Ending the stream after a complete head must change nothing: the state stays kDone and the
    // fields below keep their values.
    parser.Finish();
    EXPECT_EQ(parser.state(), RequestParser::State::kDone) << c.name << piece;
    if (c.request.ends_with("\n\n")) {
      EXPECT_EQ(used, c.request.size()) << c.name << piece;
    }
    const HttpRequest& request = parser.request();
    EXPECT_EQ(request.method, c.method) << piece;
    EXPECT_EQ(request.target, c.target) << piece;
    EXPECT_EQ(request.version, c.version) << piece;
    EXPECT_EQ(request.headers, c.headers) << piece;
  }
}

// A CR is dropped wherever it stands in a line, so "/x\ry" is read as "/xy". A zero byte discards
// the rest of its line, which is why that case has no version either: " HTTP/1.0" came after the
// zero. Header lines with no colon, or with nothing before it, are skipped without failing the
// head.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestParsing,
    ::testing::Values(
        ParseCase{"QueryWithVersion",
                  "GET /TiVoConnect?Command=QueryContainer&Container=%2F HTTP/1.1\r\n\r\n",
                  "GET",
                  "/TiVoConnect?Command=QueryContainer&Container=%2F",
                  "HTTP/1.1",
                  {}},
        ParseCase{"LfOnlyLines",
                  "GET / HTTP/1.0\ntsn: 123\nHost: a\n\n",
                  "GET",
                  "/",
                  "HTTP/1.0",
                  {{"tsn", "123"}, {"Host", "a"}}},
        // Blanks after the colon are not part of the value, and there need be none.
        ParseCase{"ValuesWithAndWithoutBlanks",
                  "GET / HTTP/1.0\r\nHost:localhost\r\ntsn: \t 6520\r\n\r\n",
                  "GET",
                  "/",
                  "HTTP/1.0",
                  {{"Host", "localhost"}, {"tsn", "6520"}}},
        ParseCase{"NameAndColonOnly", "GET / HTTP/1.0\r\nX-Empty:\r\n\r\n", "GET", "/", "HTTP/1.0", {{"X-Empty", ""}}},
        ParseCase{"LinesWithoutColonOrStartingWithColonIgnored",
                  "GET / HTTP/1.0\r\nno colon here\r\n: value\r\nA: 1\r\nA: 2\r\n\r\n",
                  "GET",
                  "/",
                  "HTTP/1.0",
                  {{"A", "1"}, {"A", "2"}}},
        ParseCase{"NoVersion", "GET /a\r\n\r\n", "GET", "/a", "", {}},
        ParseCase{"CrInsideLineDropped", "GET /x\ry HTTP/1.0\r\n\r\n", "GET", "/xy", "HTTP/1.0", {}},
        // A zero byte ends what is kept of its line.
        ParseCase{"ZeroByteCutsTheLine", "GET /a\0/../b HTTP/1.0\r\nA: x\0y\r\n\r\n"s, "GET", "/a", "", {{"A", "x"}}},
        ParseCase{"LowerCaseMethodNotGet", "get / HTTP/1.0\r\nA: b\r\n\r\n", "", "", "", {{"A", "b"}}},
        ParseCase{"OtherMethod", "HEAD / HTTP/1.0\r\n\r\n", "", "", "", {}},
        // A request line is read whole up to 8 KiB (a long track URL is about 1,400 bytes),
        // and so is a header line.
        ParseCase{"LongLinesWhole",
                  "GET /" + std::string(1400, 'a') + " HTTP/1.0\r\nA: " + std::string(5000, 'h') + "\r\n\r\n",
                  "GET",
                  "/" + std::string(1400, 'a'),
                  "HTTP/1.0",
                  {{"A", std::string(5000, 'h')}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Finish turns whatever has arrived into a complete head. An unterminated last line counts as a
// line, so "GET /a" yields the target /a and "tsn: 1" yields a header. An empty stream also ends
// in kDone, with an empty method.
TEST(RequestParserTest, TheEndOfTheStreamEndsTheHead) {
  struct Case {
    const char* sent;
    const char* method;
    const char* target;
    Headers headers;
  };
  const Case cases[] = {
      {"", "", "", {}},
      {"GET / HTTP/1.0\r\n", "GET", "/", {}},
      {"GET /a", "GET", "/a", {}},
      {"GET / HTTP/1.0\r\ntsn: 1", "GET", "/", {{"tsn", "1"}}},
  };
  for (const Case& c : cases) {
    RequestParser parser;
    parser.Feed(c.sent);
    // Without a blank line the parser must go on waiting, even after a complete request line; it
    // is Finish that ends the head here.
    EXPECT_EQ(parser.state(), RequestParser::State::kReading) << c.sent;
    parser.Finish();
    EXPECT_EQ(parser.state(), RequestParser::State::kDone) << c.sent;
    EXPECT_EQ(parser.request().method, c.method) << c.sent;
    EXPECT_EQ(parser.request().target, c.target) << c.sent;
    EXPECT_EQ(parser.request().headers, c.headers) << c.sent;
  }
}

TEST(RequestParserTest, BoundsOnTheHead) {
  // In the length below, the 2 added back is the CR LF already counted in `tail`: 5 + 8178 + 11 is
  // 8194 bytes, or 8192 without the line end.
  const std::string head = "GET /";
  const std::string tail = " HTTP/1.0\r\n";
  // The longest request line taken is 8192 bytes without its CR LF.
  const std::string longest =
      head + std::string(RequestParser::kMaxLineBytes - head.size() - tail.size() + 2, 'x') + tail;
  // Ends with the blank line, so the result completes a head. For a count of 1 the line begins
  // "X-0: ", which is 5 bytes; a value of 8192 - 5 therefore fills the line exactly to the limit,
  // and 8192 - 4 goes one byte over.
  auto headers = [](int count, const std::string& value) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "X-" + std::to_string(i) + ": " + value + "\r\n";
    return lines + "\r\n";
  };
  struct Case {
    const char* name;
    std::string sent;
    RequestParser::State state;
    const char* problem;
  };
  // Each limit is tried at its last accepted value and one step beyond. A request line that is too
  // long has a state of its own, because it is answered with a 414, while a broken header section
  // is dropped without a reply. The overlong request line here has no blank line after it, so the
  // verdict does not wait for the end of the head.
  const Case cases[] = {
      {"longest request line", longest + "\r\n", RequestParser::State::kDone, ""},
      {"request line a byte longer", "GET /x" + longest.substr(5), RequestParser::State::kRequestTooLong, ""},
      {"100 header lines", "GET / HTTP/1.0\r\n" + headers(100, "v"), RequestParser::State::kDone, ""},
      {"101 header lines", "GET / HTTP/1.0\r\n" + headers(101, "v"), RequestParser::State::kBroken,
       "too many header lines"},
      {"header line of 8192 bytes", "GET / HTTP/1.0\r\n" + headers(1, std::string(8192 - 5, 'v')),
       RequestParser::State::kDone, ""},
      {"header line over 8 KiB", "GET / HTTP/1.0\r\n" + headers(1, std::string(8192 - 4, 'v')),
       RequestParser::State::kBroken, "line too long"},
  };
  for (const Case& c : cases) {
    RequestParser parser;
    // Finish is not called, so each final state must be reached from the bytes alone.
    parser.Feed(c.sent);
    EXPECT_EQ(parser.state(), c.state) << c.name;
    EXPECT_EQ(parser.problem(), c.problem) << c.name;
  }
}

// The parser leaves the method empty for such requests, and the connection then closes without
// sending anything, not even an error status.
TEST(RequestParsingTest, NonGetGetsNoReply) {
  for (const char* request : {"get / HTTP/1.0\r\n\r\n", "HEAD / HTTP/1.0\r\n\r\n", "POST / HTTP/1.0\r\n\r\n"}) {
    EXPECT_EQ(RunConnection(request), "") << request;
  }
}

// The same header limits seen from the client's side: it reads an empty reply, and the reason
// appears in the log alone.
TEST(RequestParsingTest, HeadPastABoundIsDroppedUnanswered) {
  struct Case {
    const char* name;
    std::string request;
    const char* reason;
  };
  std::string manyHeaders = "GET / HTTP/1.0\r\n";
  for (int i = 0; i < 101; ++i) manyHeaders += "X-" + std::to_string(i) + ": v\r\n";
  manyHeaders += "\r\n";
  const Case cases[] = {
      {"header line over 8 KiB", "GET / HTTP/1.0\r\nX: " + std::string(9000, 'x') + "\r\n\r\n", "line too long"},
      {"101 header lines", manyHeaders, "too many header lines"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so a line logged for an earlier case cannot satisfy a later
    // one.
    testing_support::LogCapture log;
    EXPECT_EQ(RunConnection(c.request), "") << c.name;
    EXPECT_TRUE(log.Contains(c.reason)) << c.name;
  }
}

TEST(RequestParsingTest, ARequestLineOver8KiBIsAnswered414AndNothingElse) {
  const std::string head = "GET /";
  const std::string tail = " HTTP/1.0\r\n";
  const std::string longest = head + std::string(8192 - head.size() - tail.size() + 2, 'x') + tail;
  // The length above is built from the literal 8192; this ties it to the parser's constant, so
  // changing one without the other stops the test here.
  ASSERT_EQ(longest.size() - 2, RequestParser::kMaxLineBytes);
  EXPECT_EQ(RunConnection(longest + "\r\n").substr(0, 16), "HTTP/1.0 200 OK\n");
  // One byte over the limit, and then 9000 over, where the line is more than twice as long as the
  // parser accepts.
  for (size_t extra : {size_t{1}, size_t{9000}}) {
    testing_support::LogCapture log;
    std::string request = head + std::string(8192 - head.size() - tail.size() + 2 + extra, 'x') + tail +
                          "X: " + std::string(5000, 'h') + "\r\n\r\n";
    HttpRequest parsed;
    // The exact comparison shows that the 5,000-byte header line sent after the rejected request
    // line draws no second reply.
    EXPECT_EQ(RunConnection(request, true, {}, &parsed), "HTTP/1.0 414 Request-URI Too Long\r\n\r\n") << extra;
    EXPECT_EQ(parsed.method, "");
    EXPECT_TRUE(log.Contains("request line longer than 8192 bytes")) << extra;
  }
}

// The write side stays open in both cases. If it were closed, the end of the stream would complete
// the head and "GET / HTTP/1.0" would be answered.
TEST(RequestParsingTest, IdleClientIsDroppedAfterTheLimit) {
  // Silence from the start (a connection is accepted before its request arrives), and a
  // complete request line then silence: the head never ends, so nothing is answered.
  for (const char* sent : {"", "GET / HTTP/1.0\r\n"}) {
    testing_support::LogCapture log;
    EXPECT_EQ(RunConnection(sent, false,
                            [](Connection& connection) { connection.setIdleLimit(std::chrono::milliseconds(100)); }),
              "")
        << sent;
    EXPECT_TRUE(log.Contains("idle too long")) << sent;
  }
}

TEST(RequestParsingTest, ARequestArrivingLateIsAnswered) {
  // The head is read with the idle limit on the socket; a request sent only once the read
  // waits is answered.
  int pair[2];
  // The test closes pair[0] alone. Reading the reply ends when the serving side closes pair[1].
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::thread worker([fd = pair[1]] { Connection(fd).Serve(); });
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  timeval idle{};
  // A new socket has a receive timeout of zero, so a nonzero value on pair[1] shows that the
  // connection has set its idle limit and is about to read. Asking from this thread works because
  // no request has been sent yet, so the connection is still holding the socket open. After 30
  // seconds the loop gives up, and the check below fails on a zero.
  do {
    std::this_thread::yield();
    socklen_t length = sizeof idle;
    getsockopt(pair[1], SOL_SOCKET, SO_RCVTIMEO, &idle, &length);
  } while (idle.tv_sec == 0 && std::chrono::steady_clock::now() < giveUp);
  EXPECT_EQ(idle.tv_sec, Connection::kIdleLimit.count());

  const std::string request = "GET / HTTP/1.0\r\n\r\n";
  // MSG_NOSIGNAL turns a send to a closed peer into an error return; otherwise SIGPIPE would end
  // the whole test program.
  ASSERT_EQ(send(pair[0], request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  const std::string reply = testing_support::ReadUntilClosed(pair[0]);
  worker.join();
  close(pair[0]);
  EXPECT_EQ(reply.substr(0, 16), "HTTP/1.0 200 OK\n");
}

// Closing stands in for the missing blank line. The same bytes with the write side left open run
// into the idle limit instead.
TEST(RequestParsingTest, ClientClosingAfterRequestLineIsAnswered) {
  EXPECT_EQ(RunConnection("GET / HTTP/1.0\r\n", /*closeAfterWrite=*/true).substr(0, 16), "HTTP/1.0 200 OK\n");
}

// Leading blanks and tabs are skipped, one sign is accepted, and reading stops at the first
// character that is not a digit, so "12abc" is 12. The sign must touch the digits: "- 5" is 0.
// Values out of range stop at INT_MAX or INT_MIN instead of wrapping. Text without a number gives
// 0, so a caller cannot tell it from a real zero.
TEST(IntegerValueTest, LeadingDecimalInteger) {
  struct Case {
    const char* text;
    int value;
  };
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
