#include "transfers/TransferJob.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>

#include "media/tivo/TivoDecoder.h"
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

const char* TransferFormatName(TransferFormat format) { return format == TransferFormat::kTivo ? "tivo" : "playable"; }

std::optional<TransferFormat> TransferFormatNamed(std::string_view name) {
  if (name == "tivo") return TransferFormat::kTivo;
  if (name == "playable") return TransferFormat::kPlayable;
  return std::nullopt;
}

TransferOutcome TransferJob::Run(const Recording& recording, const TivoAccess& tivo, TransferFormat format,
                                 const std::string& folder, os::fs::FileSystem& files, const Progress& progress,
                                 const std::atomic<bool>& stop) {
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
  std::string path, part;
  std::optional<os::fs::WritableFile> file;
  // The file is made once its name is known: for a playable one, once the decoder has
  // read which stream the TiVo sends.
  auto make = [&](std::string_view extension) {
    std::optional<TransferFile> made = CreateTransferFile(files, folder, TransferBaseName(recording), extension);
    if (!made) return false;
    path = made->path;
    part = path + ".part";
    file = std::move(made->part);
    return true;
  };
  if (format == TransferFormat::kTivo && !make(".TiVo")) return Refused("no file can be made in " + folder);
  bool writeFailed = false;
  int writeError = 0;
  auto write = [&](std::string_view bytes) {
    if (file->Write(bytes)) return true;
    writeFailed = true;
    writeError = errno;
    return false;
  };
  bool unmade = false;
  std::unique_ptr<media::tivo::TivoDecoder> decoder;
  if (format == TransferFormat::kPlayable) {
    decoder = std::make_unique<media::tivo::TivoDecoder>(tivo.mak, [&](std::span<const uint8_t> bytes) {
      if (!file && !make(decoder->container() == media::tivo::Container::kTransportStream ? ".ts" : ".mpg")) {
        unmade = true;
        return false;
      }
      return write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    });
  }

  os::net::FetchRequest request;
  request.url = recording.contentUrl;
  request.user = "tivo";
  request.password = tivo.mak;
  request.cookie = "sid=ADEADDA7EDEBAC1E";
  TransferProgress told;
  told.expected = expected;
  const auto start = Clock::now();
  auto lastTold = start;
  bool undecodable = false;
  os::net::FetchResult fetched = os::net::FetchStreaming(request, [&](std::string_view piece) {
    if (stop) return false;
    if (decoder) {
      if (!decoder->Feed({reinterpret_cast<const uint8_t*>(piece.data()), piece.size()})) {
        undecodable = !writeFailed && !unmade;
        return false;
      }
    } else if (!write(piece)) {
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
  if (decoder && fetched.failure == os::net::FetchFailure::kNone && !decoder->Finish())
    undecodable = !writeFailed && !unmade;
  if (writeFailed) {
    fetched.failure = os::net::FetchFailure::kOther;
    fetched.why = writeError == ENOSPC ? "the disk is full" : "the file cannot be written";
  } else if (unmade) {
    fetched.failure = os::net::FetchFailure::kOther;
    fetched.why = "no file can be made in " + folder;
  } else if (undecodable) {
    fetched.failure = os::net::FetchFailure::kOther;
    fetched.why = decoder->failure() == media::tivo::DecodeFailure::kWrongMak
                      ? "the Media Access Key is not the one this TiVo encrypts with"
                      : "the recording cannot be decrypted: " + decoder->error();
  } else if (fetched.failure == os::net::FetchFailure::kCancelled) {
    fetched.why = "stopped";
  }
  if (fetched.failure == os::net::FetchFailure::kNone && !file) {
    fetched.failure = os::net::FetchFailure::kOther;
    fetched.why = "the TiVo sent no recording";
  }
  if (fetched.failure == os::net::FetchFailure::kNone && !file->Sync()) {
    fetched.failure = os::net::FetchFailure::kOther;
    fetched.why = "the file cannot be written";
  }
  file.reset();
  if (fetched.failure != os::net::FetchFailure::kNone) {
    // Nothing partial stays where it could pass for a recording.
    if (!part.empty()) files.RemoveFile(part);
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
