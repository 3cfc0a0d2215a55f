#include "transfers/TransferNames.h"

#include <ctime>

namespace {

// The text with every character a file name cannot hold as a blank or a dash, runs of
// blanks made one.
std::string Cleaned(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    char put = c;
    if (byte < 0x20 || byte == 0x7F) {
      put = ' ';
    } else if (c == '/' || c == '\\' || c == ':' || c == '|') {
      put = '-';
    } else if (c == '*' || c == '?' || c == '"' || c == '<' || c == '>') {
      put = ' ';
    }
    if (put == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += put;
  }
  return out;
}

// `text` cut to at most `bytes` bytes without splitting a UTF-8 character.
std::string CutUtf8(std::string text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::string Trimmed(std::string text) {
  const size_t start = text.find_first_not_of(" .");
  if (start == std::string::npos) return {};
  const size_t end = text.find_last_not_of(" .");
  return text.substr(start, end - start + 1);
}

}  // namespace

std::string TransferBaseName(const Recording& recording) {
  std::string name = Cleaned(recording.title);
  if (!Trimmed(recording.episodeTitle).empty()) {
    name += " - " + Cleaned(recording.episodeTitle);
  } else if (recording.captured > 0) {
    std::tm utc{};
    const std::time_t when = recording.captured;
    gmtime_r(&when, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, " (%Y-%m-%d %H%M)", &utc);
    name += stamp;
  }
  name = Trimmed(CutUtf8(Trimmed(name), kMostNameBytes));
  return name.empty() ? std::string("Recording") : name;
}

std::optional<TransferFile> CreateTransferFile(os::fs::FileSystem& files, const std::string& folder,
                                               const std::string& base, std::string_view extension) {
  for (int n = 1; n < 10000; ++n) {
    const std::string path =
        folder + "/" + base + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + std::string(extension);
    if (files.Stat(path) || files.Stat(path + ".txt")) continue;
    // Made new or not at all: another transfer may be taking the same name this moment.
    if (std::optional<os::fs::WritableFile> part = files.Create(path + ".part", 0644)) {
      return TransferFile{path, std::move(*part)};
    }
    if (files.Stat(path + ".part")) continue;
    return std::nullopt;
  }
  return std::nullopt;
}
