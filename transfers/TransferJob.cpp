#include "transfers/TransferJob.h"

#include <cerrno>
#include <chrono>
#include <optional>

#include "os/log/log.h"
#include "transfers/MetadataText.h"
#include "transfers/TransferNames.h"

using os::Level;
using os::Log;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kProgressEvery = std::chrono::milliseconds(250);
// Room kept free beyond the recording's own size: its size is only the TiVo's estimate.
constexpr uint64_t kSpareBytes = uint64_t{64} << 20;

TransferOutcome Refused(std::string why) {
  TransferOutcome outcome;
  outcome.refused = true;
  outcome.error = std::move(why);
  return outcome;
}

}  // namespace

bool TransferJob::IsTivosOwnContent(const std::string& url, const std::string& tivoAddress) {
  const std::string prefix = "http://" + tivoAddress;
  if (!url.starts_with(prefix) || url.size() == prefix.size()) return false;
  const char next = url[prefix.size()];
  return next == '/' || next == ':';
}

TransferOutcome TransferJob::Run(const Recording& recording, const TivoAccess& tivo, const std::string& folder,
                                 os::fs::FileSystem& files, const Progress& progress, const std::atomic<bool>& stop) {
  if (recording.copyProtected) return Refused("it is copy-protected: the TiVo does not let it be transferred");
  if (recording.inProgress) return Refused("it is still being recorded");
  if (!NowPlayingList::IsPlainAddress(tivo.address) || !IsTivosOwnContent(recording.contentUrl, tivo.address)) {
    return Refused("its address is not on the TiVo");
  }
  if (!files.MakeDirectories(folder, 0755)) return Refused("the Transfers folder " + folder + " cannot be made");
  const uint64_t expected = static_cast<uint64_t>(recording.sourceBytes);
  if (std::optional<uint64_t> free = files.FreeBytes(folder); free && *free < expected + kSpareBytes) {
    return Refused("there is not room for it: it needs about " + std::to_string((expected >> 20) + 1) + " MB, " +
                   std::to_string(*free >> 20) + " MB are free");
  }
  std::optional<TransferFile> made = CreateTransferFile(files, folder, TransferBaseName(recording), ".TiVo");
  if (!made) return Refused("no file can be made in " + folder);
  const std::string path = made->path;
  const std::string part = path + ".part";
  std::optional<os::fs::WritableFile> file = std::move(made->part);

  os::net::FetchRequest request;
  request.url = recording.contentUrl;
  request.user = "tivo";
  request.password = tivo.mak;
  request.cookie = "sid=ADEADDA7EDEBAC1E";
  TransferProgress told;
  told.expected = expected;
  const auto start = Clock::now();
  auto lastTold = start;
  bool writeFailed = false;
  int writeError = 0;
  os::net::FetchResult fetched = os::net::FetchStreaming(request, [&](std::string_view piece) {
    if (stop) return false;
    if (!file->Write(piece)) {
      writeFailed = true;
      writeError = errno;
      return false;
    }
    told.bytes += piece.size();
    const auto now = Clock::now();
    if (progress && now - lastTold >= kProgressEvery) {
      lastTold = now;
      const double seconds = std::chrono::duration<double>(now - start).count();
      told.bytesPerSecond = seconds > 0 ? static_cast<double>(told.bytes) / seconds : 0;
      told.secondsLeft = told.bytesPerSecond > 0 && expected > told.bytes
                             ? static_cast<int64_t>(static_cast<double>(expected - told.bytes) / told.bytesPerSecond)
                             : 0;
      progress(told);
    }
    return true;
  });

  TransferOutcome outcome;
  if (fetched.failure == os::net::FetchFailure::kNone && fetched.status != 200) {
    fetched.failure = os::net::FetchFailure::kOther;
    fetched.why = "the TiVo answered " + std::to_string(fetched.status);
  }
  if (writeFailed) {
    fetched.failure = os::net::FetchFailure::kOther;
    fetched.why = writeError == ENOSPC ? "the disk is full" : "the file cannot be written";
  } else if (fetched.failure == os::net::FetchFailure::kCancelled) {
    fetched.why = "stopped";
  }
  if (fetched.failure == os::net::FetchFailure::kNone && !file->Sync()) {
    fetched.failure = os::net::FetchFailure::kOther;
    fetched.why = "the file cannot be written";
  }
  file.reset();
  if (fetched.failure != os::net::FetchFailure::kNone) {
    // Nothing partial stays where it could pass for a recording.
    files.RemoveFile(part);
    outcome.failure = fetched.failure;
    outcome.error = fetched.why;
    return outcome;
  }
  if (!files.RenameToNew(part, path)) {
    files.RemoveFile(part);
    outcome.failure = os::net::FetchFailure::kOther;
    outcome.error = "the finished file cannot be named " + path;
    return outcome;
  }
  if (!files.WriteFileAtomically(path + ".txt", MetadataText(recording), 0644)) {
    Log(Level::Error, "Transfer: the details of %s could not be written beside it", path.c_str());
  }
  told.expected = told.bytes;
  told.secondsLeft = 0;
  if (progress) progress(told);
  outcome.done = true;
  outcome.path = path;
  return outcome;
}
