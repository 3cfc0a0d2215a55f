#include "platform/log/log.h"

#include <sys/stat.h>
#include <syslog.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/log/LineWriter.h"

namespace platform {
namespace {

std::atomic<int> threshold{static_cast<int>(Level::Info)};
std::atomic<bool> toStderr{false};
std::mutex sinkMutex;  // guards sink and the one-time openlog
LogSink sink;
bool syslogOpen = false;
std::atomic<bool> noSyslog{false};  // no syslog socket: the lines go to stderr instead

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

// Appends "2026-12-16 05:50:01.123", local time: when a line on stderr happened. Each
// thread keeps the text of the last second it formatted; most lines reuse it.
void AppendStderrTimestamp(std::string& text) {
  struct Second {
    std::time_t when = -1;
    char text[24] = "";
  };
  thread_local Second second;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  if (seconds != second.when) {
    struct tm local {};
    localtime_r(&seconds, &local);
    std::strftime(second.text, sizeof second.text, "%Y-%m-%d %H:%M:%S", &local);
    second.when = seconds;
  }
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
  text += second.text;
  text += fraction;
}

// The stderr copy's bytes around a line: "2026-12-16 05:50:01.123 Tervane[error] " and
// the newline.
constexpr size_t kStderrFrame = 40;

// Never destroyed: threads may still log while the process ends. What is queued then is
// written by FlushLog, which runs at exit.
LineWriter& Lines() {
  static LineWriter* const lines = [] {
    std::atexit(FlushLog);
    return new LineWriter();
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

  {
    std::lock_guard<std::mutex> lock(sinkMutex);
    if (sink) {
      sink(level, std::string(line));
      return;
    }
    if (!syslogOpen) {
      // Without a syslog daemon (a container, a minimal system) the lines would go nowhere.
      struct stat socket {};
      noSyslog = stat("/dev/log", &socket) != 0 || !S_ISSOCK(socket.st_mode);
      openlog("Tervane", LOG_PID, LOG_USER);
      syslogOpen = true;
    }
  }
  std::string stderrLine;
  if (toStderr || noSyslog) {
    stderrLine.reserve(line.size() + kStderrFrame);
    AppendStderrTimestamp(stderrLine);
    stderrLine += " Tervane[";
    stderrLine += LevelName(level);
    stderrLine += "] ";
    stderrLine += line;
    stderrLine += '\n';
  }
  Lines().Add(noSyslog ? -1 : SyslogPriority(level), line, stderrLine, level == Level::Error);
}

void FlushLog() { Lines().Close(); }

void SetLogThreshold(Level level) { threshold = static_cast<int>(level); }

bool IsLogged(Level level) { return static_cast<int>(level) >= threshold.load(); }

void SetLogToStderr(bool enabled) { toStderr = enabled; }

void SetLogSink(LogSink newSink) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  sink = std::move(newSink);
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

}  // namespace platform
