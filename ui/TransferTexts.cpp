/*
 * Turns the state of transfers, recordings and TiVos into short English phrases, keeping no state
 * of its own. TransferStateText and RecordingDetailText join the parts that are known with a
 * middle dot and leave out the rest, taking their figures from MinutesText, SizeText and
 * TransferShare.
 */
#include "ui/TransferTexts.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* kDot = " \u00b7 ";

// Rounds to the nearest minute before splitting off the hours: 89 seconds give 1 min, 90 give 2
// min, and 3570 give 1 h 0 min.
std::string MinutesText(int64_t seconds) {
  if (seconds < 60) return "under a minute";
  const int64_t minutes = (seconds + 30) / 60;
  if (minutes < 60) return std::to_string(minutes) + " min";
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

}  // namespace

std::string SizeText(uint64_t bytes) {
  static constexpr const char* kUnits[] = {"bytes", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  // Steps of 1000, stopping at TB: 1,234,000,000 bytes become 1.234 after three steps and read
  // "1.2 GB", while 850,000 read "850 KB".
  while (value >= 1000 && unit + 1 < std::size(kUnits)) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  else
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
  return text;
}

double TransferShare(const TransferStatus& status) {
  // A finished transfer counts as whole whatever its byte counts say. For the others, an unknown
  // size must not become a divisor, and more bytes than expected are held to 1.
  if (status.state == TransferState::kDone) return 1;
  if (status.progress.expected == 0) return 0;
  return std::min(1.0, static_cast<double>(status.progress.bytes) / static_cast<double>(status.progress.expected));
}

std::string TransferStateText(const TransferStatus& status) {
  switch (status.state) {
    case TransferState::kQueued:
      return status.error.empty() ? "Queued" : "Queued: " + status.error;
    case TransferState::kRunning: {
      // The cast cuts off the fraction: 995 of 1000 bytes read 99%, so 100% appears only once the
      // expected bytes are in.
      std::string text =
          std::to_string(static_cast<int>(TransferShare(status) * 100)) + "%" + kDot + SizeText(status.progress.bytes);
      if (status.progress.bytesPerSecond > 0)
        text += kDot + SizeText(static_cast<uint64_t>(status.progress.bytesPerSecond)) + "/s";
      // A negative secondsLeft adds nothing; zero still reads "under a minute left".
      if (status.progress.secondsLeft >= 0) text += kDot + MinutesText(status.progress.secondsLeft) + " left";
      if (!status.error.empty()) text += std::string(kDot) + "tried again: " + status.error;
      return text;
    }
    case TransferState::kDone:
      return "Done" + std::string(kDot) + SizeText(status.progress.bytes);
    case TransferState::kFailed:
      return "Failed: " + status.error;
    case TransferState::kRefused:
      return "Refused: " + status.error;
    case TransferState::kCancelled:
      return "Cancelled";
  }
  return {};
}

std::string RecordingDetailText(const Recording& recording) {
  std::string text = recording.episodeTitle;
  auto add = [&](const std::string& part) {
    if (part.empty()) return;
    // The dot goes in only between two parts, so a missing episode title leaves no leading dot.
    if (!text.empty()) text += kDot;
    text += part;
  };
  if (recording.captured > 0) {
    std::tm local{};
    char date[32];
    if (localtime_r(&recording.captured, &local) && std::strftime(date, sizeof date, "%b %-d", &local)) add(date);
  }
  if (recording.durationMs > 0) add(MinutesText(recording.durationMs / 1000));
  if (recording.sourceBytes > 0) add(SizeText(static_cast<uint64_t>(recording.sourceBytes)));
  if (recording.copyProtected) add("copy-protected");
  if (recording.inProgress) add("recording now");
  return text;
}

std::string ClockText(std::time_t when) {
  std::tm local{};
  char text[16];
  if (!localtime_r(&when, &local) || !std::strftime(text, sizeof text, "%H:%M", &local)) return {};
  return text;
}

std::string MakCheckText(const TivoSummary& tivo) {
  // The order decides which sentence wins: an attempt under way hides the last verdict, and so
  // does a changed certificate. Only then does the verdict count, with an untried MAK explained by
  // the error, if there is one.
  if (!tivo.hasMak) return "No MAK yet: enter it above to bring its recordings home.";
  if (tivo.reading) return "Trying the MAK\u2026";
  if (tivo.keyChanged) return "Its certificate has changed: see the Transfers tab.";
  switch (tivo.mak) {
    case MakCheck::kWorks:
      return "The MAK works: " + std::to_string(tivo.recordings) + " recordings listed at " + ClockText(tivo.readAt) +
             ".";
    case MakCheck::kRefused:
      return "The TiVo refused this MAK.";
    case MakCheck::kUntried:
      break;
  }
  return tivo.error.empty() ? "The MAK has not been tried yet." : "The MAK could not be tried: " + tivo.error;
}
