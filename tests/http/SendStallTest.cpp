// A reply the peer stops taking ends after the send stall limit, whatever sends it
// (a provider's writes or sendfile from a file), and a peer that keeps reading slowly is
// served to the end.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "http/Connection.h"
#include "os/fs/fs.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/LogCapture.h"

using namespace std::chrono_literals;

namespace {

// 4 MiB, which has to stay well above what the socket buffers hold: a reply that fitted in them
// would be sent whole without a reader, and no stall would occur.
constexpr size_t kReplyBytes = size_t{4} << 20;

// Sends kReplyBytes, by writes or from a file with sendfile.
class BigReply : public ContentProvider {
 public:
  // An empty name selects the writes, any other name the file.
  explicit BigReply(std::string file = {}) : file_(std::move(file)) {}
  bool Claims(const std::string&) const override { return true; }
  Reply QueryContainer(const ContainerQuery&) const override { return Reply::Silence(); }
  Reply SendFile(const std::string&, const FileQuery&) const override {
    if (!file_.empty()) {
      auto file = os::fs::ReadableFile::Open(file_);
      EXPECT_TRUE(file);
      if (!file) return Reply::Silence();
      return Reply::WithFile("HTTP/1.0 200 OK\r\n\r\n", FileRange{std::move(*file), 0, kReplyBytes});
    }
    return Reply::Made("HTTP/1.0 200 OK\r\n\r\n", [](ReplySink& out) {
      // The piece size has to divide kReplyBytes, or the last write would overshoot the count the
      // test expects: 64 pieces of 65536 bytes make exactly 4 MiB.
      const std::string piece(65536, 'w');
      for (size_t sent = 0; sent < kReplyBytes; sent += piece.size())
        if (!out.Write(piece)) return false;
      return true;
    });
  }

 private:
  std::string file_;
};

TEST(SendStallTest, AReplyThePeerStopsTakingIsGivenUpAndASlowReaderIsServed) {
  testing_support::TempDeviceRoot root;
  const std::string path = "/var/mobile/Library/Downloads/big";
  ASSERT_TRUE(os::fs::WriteFileAtomically(path, std::string(kReplyBytes, 'f'), 0600));
  for (const bool fromFile : {false, true}) {
    for (const bool reads : {false, true}) {
      testing_support::LogCapture log;
      int pair[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
      auto provider = std::make_shared<BigReply>(fromFile ? path : std::string());
      auto providers = std::make_shared<ContentProviders>();
      providers->Add(provider);
      Connection connection(pair[1]);
      connection.setProviders(providers);
      // Short, to keep the test quick. The log line expected below names this limit as 0.3 s.
      connection.setSendStallLimit(300ms);
      const std::string request = "GET /big HTTP/1.0\r\n\r\n";
      ASSERT_EQ(send(pair[0], request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
      // Serve needs its own thread, because the test reads while it sends. The future is declared
      // after the connection, so on an early return it is destroyed first and waits for Serve to
      // end while the connection still exists.
      auto served = std::async(std::launch::async, [&connection] { connection.Serve(); });
      size_t received = 0;
      if (reads) {
        // Less than the limit between reads: the reply goes on.
        char buffer[65536];
        ssize_t count;
        // Runs until the server's end is closed, so received counts the head as well as the body.
        while ((count = recv(pair[0], buffer, sizeof buffer, 0)) > 0) {
          received += static_cast<size_t>(count);
          std::this_thread::sleep_for(2ms);
        }
      }
      ASSERT_EQ(served.wait_for(60s), std::future_status::ready) << fromFile << reads;
      if (reads) {
        // 19 is the length of the head: 15 characters of status line and two line ends of two
        // bytes each.
        EXPECT_EQ(received, kReplyBytes + 19) << fromFile;
      } else {
        EXPECT_TRUE(log.Contains("took nothing for 0.3 s; its reply is given up")) << fromFile;
      }
      // Closed only after Serve has ended. Closing it earlier would make the sends fail at once,
      // and the stall limit would not be what ended the reply.
      close(pair[0]);
    }
  }
}

}  // namespace
