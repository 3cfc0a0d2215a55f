// Sending reply values over a real socket: held bytes, a made body, and a file range with
// sendfile, from the start or from a later byte as a Seek asks.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "http/ReplyWriter.h"
#include "os/fs/fs.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/LogCapture.h"

using testing_support::Sent;

namespace {

// A file of `size` bytes, each different from its neighbours, and a range of it.
struct RangeCase {
  const char* name;
  uint64_t offset;
  uint64_t length;
  uint64_t expectedBytes;  // of the file that arrive
  bool complete;           // the writer says all was sent
};

TEST(ReplyWriterTest, AFileRangeGoesFromItsOffsetWithTheHeadFirst) {
  testing_support::TempDeviceRoot root;
  constexpr uint64_t kSize = 3 << 20;
  std::string content(kSize, '\0');
  for (uint64_t i = 0; i < kSize; ++i) content[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  const std::string path = "/var/mobile/Library/Downloads/track.mp3";
  ASSERT_TRUE(os::fs::WriteFileAtomically(path, content, 0600));
  const RangeCase cases[] = {
      {"whole", 0, kSize, kSize, true},
      {"from a later frame", 1234567, kSize - 1234567, kSize - 1234567, true},
      {"a middle piece", 4096, 10000, 10000, true},
      {"past the end: the head alone", kSize, 0, 0, true},
      {"the file ends before the length", kSize - 10, 100, 10, false},
  };
  for (const RangeCase& c : cases) {
    std::optional<os::fs::ReadableFile> file = os::fs::ReadableFile::Open(path);
    ASSERT_TRUE(file);
    bool complete = false;
    const std::string bytes =
        Sent(Reply::WithFile("HEAD\r\n\r\n", FileRange{std::move(*file), c.offset, c.length}), &complete);
    EXPECT_EQ(bytes, "HEAD\r\n\r\n" + content.substr(c.offset, c.expectedBytes)) << c.name;
    EXPECT_EQ(complete, c.complete) << c.name;
  }
}

TEST(ReplyWriterTest, HeldAndMadeBodiesArriveWholeAndSilenceSendsNothing) {
  const std::string big(300000, 'z');
  EXPECT_EQ(Sent(Reply::WithBytes("H\r\n\r\n", big)), "H\r\n\r\n" + big);
  EXPECT_EQ(Sent(Reply::WithBytes("", "only a body")), "only a body");
  EXPECT_EQ(Sent(Reply::Whole("all of it")), "all of it");
  EXPECT_EQ(
      Sent(Reply::Made("H\r\n\r\n", [&](ReplySink& out) { return out.Write("a") && out.Write("") && out.Write(big); })),
      "H\r\n\r\na" + big);
  bool complete = false;
  EXPECT_EQ(Sent(Reply::Silence(), &complete), "");
  EXPECT_TRUE(complete);
}

TEST(ReplyWriterTest, ASendToAPeerThatHasGoneFailsWithALine) {
  testing_support::LogCapture log;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  close(pair[0]);
  bool kept = true;
  Reply reply = Reply::Made("", [&](ReplySink& out) {
    const std::string piece(1 << 20, 'z');
    for (int i = 0; i < 64 && kept; ++i) kept = out.Write(piece);
    return kept;
  });
  EXPECT_FALSE(ReplyWriter(pair[1], "10.0.0.9", std::chrono::seconds(5)).Send(reply));
  EXPECT_FALSE(kept);
  close(pair[1]);
  EXPECT_TRUE(log.Contains("Error sending the reply to 10.0.0.9: Broken pipe"));
}

}  // namespace
