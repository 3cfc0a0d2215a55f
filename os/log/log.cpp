#include "os/log/log.h"

#include <sys/stat.h>
#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

#include "os/log/LineWriter.h"

namespace os {
namespace {

std::atomic<int> threshold{static_cast<int>(Level::Info)};
std::atomic<bool> toStderr{false};
std::mutex sinkMutex;  // guards sink
LogSink sink;
std::atomic<bool> hasSink{false};  // sink is set; read without the lock on every line

int SyslogPriority(Level level) {
  switch (level) {
    case Level::Debug:
      return LOG_DEBUG;
    case Level::Info:
      return LOG_INFO;
    case Level::Error:
      return LOG_ERR;
  }
  return LOG_INFO;
}

const char* LevelName(Level level) {
  switch (level) {
    case Level::Debug:
      return "debug";
    case Level::Info:
      return "info";
    case Level::Error:
      return "error";
  }
  return "info";
}

// Writes "2026-12-16 05:50:01.123", local time (kTimestamp bytes, no terminator) at
// `out`: when a line on stderr happened. Each thread keeps the text of the last second
// it formatted; most lines reuse it.
constexpr size_t kTimestamp = 23;
void PutStderrTimestamp(char* out) {
  struct Second {
    std::time_t when = -1;
    char text[kTimestamp + 1] = "";
  };
  thread_local Second second;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  if (seconds != second.when) {
    struct tm local {};
    localtime_r(&seconds, &local);
    std::strftime(second.text, sizeof second.text, "%Y-%m-%d %H:%M:%S.", &local);
    second.when = seconds;
  }
  std::memcpy(out, second.text, kTimestamp - 3);
  out[kTimestamp - 3] = static_cast<char>('0' + millis / 100);
  out[kTimestamp - 2] = static_cast<char>('0' + millis / 10 % 10);
  out[kTimestamp - 1] = static_cast<char>('0' + millis % 10);
}

// True when there is no syslog socket (a container, a minimal system), where the lines
// would go nowhere: they go to stderr instead. Syslog is opened on the first line.
bool NoSyslog() {
  static const bool none = [] {
    struct stat socket {};
    const bool missing = stat("/dev/log", &socket) != 0 || !S_ISSOCK(socket.st_mode);
    openlog("Tervane", LOG_PID, LOG_USER);
    return missing;
  }();
  return none;
}

// The stderr copy's bytes around a line: "2026-12-16 05:50:01.123 Tervane[error] " and
// the newline.
constexpr std::string_view kBeforeLevel = " Tervane[";
constexpr std::string_view kAfterLevel = "] ";
constexpr size_t kStderrFrame =
    kTimestamp + kBeforeLevel.size() + std::string_view("error").size() + kAfterLevel.size() + 1;

// Puts the stderr frame of `line` at `out`, which has room for kStderrFrame more bytes
// than the line; returns the end.
char* PutStderrLine(char* out, Level level, std::string_view line) {
  const std::string_view name = LevelName(level);
  PutStderrTimestamp(out);
  out += kTimestamp;
  out = std::copy(kBeforeLevel.begin(), kBeforeLevel.end(), out);
  out = std::copy(name.begin(), name.end(), out);
  out = std::copy(kAfterLevel.begin(), kAfterLevel.end(), out);
  out = std::copy(line.begin(), line.end(), out);
  *out++ = '\n';
  return out;
}

// Never destroyed: threads may still log while the process ends. What is queued then is
// written by FlushLog, which runs at exit.
LineWriter& Lines() {
  static LineWriter* const lines = [] {
    std::atexit(FlushLog);
    return new LineWriter([](std::string_view line) {
      std::string framed(kStderrFrame + line.size(), '\0');
      framed.resize(static_cast<size_t>(PutStderrLine(framed.data(), Level::Error, line) - framed.data()));
      return framed;
    });
  }();
  return *lines;
}

}  // namespace

void Log(Level level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(level, format, args);
  va_end(args);
}

void LogV(Level level, const char* format, va_list args) {
  if (!IsLogged(level)) return;
  // Most lines fit here: formatted once, with nothing allocated.
  char shortText[512];
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(shortText, sizeof shortText, format, copy);
  va_end(copy);
  std::string longText;
  std::string_view line;
  if (length > 0 && static_cast<size_t>(length) < sizeof shortText) {
    line = std::string_view(shortText, static_cast<size_t>(length));
  } else if (length > 0) {
    longText.resize(static_cast<size_t>(length));
    std::vsnprintf(longText.data(), longText.size() + 1, format, args);
    line = longText;
  }

  if (hasSink.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    if (sink) {
      sink(level, std::string(line));
      return;
    }
  }
  const bool noSyslog = NoSyslog();
  if (!toStderr && !noSyslog) {
    Lines().Add(SyslogPriority(level), line, {}, level == Level::Error);
    return;
  }
  // "2026-12-16 05:50:01.123 Tervane[error] " and the line, with its newline; on the
  // stack for most lines.
  char shortFrame[kStderrFrame + sizeof shortText];
  std::string longFrame;
  char* framed = shortFrame;
  if (kStderrFrame + line.size() > sizeof shortFrame) {
    longFrame.resize(kStderrFrame + line.size());
    framed = longFrame.data();
  }
  const char* end = PutStderrLine(framed, level, line);
  Lines().Add(noSyslog ? -1 : SyslogPriority(level), line, std::string_view(framed, static_cast<size_t>(end - framed)),
              level == Level::Error);
}

void DrainLog() { Lines().Flush(); }

void FlushLog() { Lines().Close(); }

void SetLogThreshold(Level level) { threshold = static_cast<int>(level); }

bool IsLogged(Level level) { return static_cast<int>(level) >= threshold.load(); }

void SetLogToStderr(bool enabled) { toStderr = enabled; }

void SetLogSink(LogSink newSink) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  sink = std::move(newSink);
  hasSink.store(static_cast<bool>(sink), std::memory_order_release);
}

bool ParseLevel(const std::string& text, Level* level) {
  if (text == "debug")
    *level = Level::Debug;
  else if (text == "info")
    *level = Level::Info;
  else if (text == "error")
    *level = Level::Error;
  else
    return false;
  return true;
}

}  // namespace os
