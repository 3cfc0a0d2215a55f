#include "http/ReplyWriter.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <system_error>

#include "os/log/log.h"

using os::Level;
using os::Log;

namespace {

constexpr size_t kMaxSendPiece = 8192;

}  // namespace

bool ReplyWriter::Send(Reply& reply) {
  if (std::string* bytes = std::get_if<std::string>(&reply.body)) return SendGathered(reply.head, *bytes);
  if (FileRange* range = std::get_if<FileRange>(&reply.body)) {
    std::optional<uint64_t> sent = range->file.SendTo(socket_, reply.head, range->offset, range->length);
    if (!sent) return Failed(errno);
    Log(Level::Debug, "Sent %" PRIu64 " bytes of a file to %s", *sent, peer_.c_str());
    return *sent == range->length;
  }
  if (!reply.head.empty() && !Write(reply.head)) return false;
  if (Reply::Maker* maker = std::get_if<Reply::Maker>(&reply.body)) return (*maker)(*this);
  return true;
}

bool ReplyWriter::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(socket_, bytes.data(), std::min(bytes.size(), kMaxSendPiece), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return Failed(errno);
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

bool ReplyWriter::SendGathered(std::string_view head, std::string_view bytes) {
  while (!head.empty() || !bytes.empty()) {
    iovec pieces[2] = {{const_cast<char*>(head.data()), head.size()}, {const_cast<char*>(bytes.data()), bytes.size()}};
    msghdr message{};
    message.msg_iov = head.empty() ? pieces + 1 : pieces;
    message.msg_iovlen = head.empty() ? 1 : 2;
    const ssize_t sent = sendmsg(socket_, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return Failed(errno);
    const size_t fromHead = std::min(head.size(), static_cast<size_t>(sent));
    head.remove_prefix(fromHead);
    bytes.remove_prefix(static_cast<size_t>(sent) - fromHead);
  }
  return true;
}

bool ReplyWriter::Failed(int error) const {
  if (error == EAGAIN || error == EWOULDBLOCK) {
    Log(Level::Error, "%s took nothing for %.1f s; its reply is given up", peer_.c_str(),
        std::chrono::duration<double>(stallLimit_).count());
  } else {
    Log(Level::Error, "Error sending the reply to %s: %s", peer_.c_str(),
        std::generic_category().message(error).c_str());
  }
  return false;
}
