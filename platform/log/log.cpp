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

// "2026-12-16 05:50:01.123", local time: when each line on stderr happened.
std::string StderrTimestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  struct tm local {};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  char withMillis[40];
  std::snprintf(withMillis, sizeof withMillis, "%s.%03d", text, static_cast<int>(millis));
  return withMillis;
}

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
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string line(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(line.data(), line.size() + 1, format, args);

  {
    std::lock_guard<std::mutex> lock(sinkMutex);
    if (sink) {
      sink(level, line);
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
  if (toStderr || noSyslog) stderrLine = StderrTimestamp() + " Tervane[" + LevelName(level) + "] " + line + "\n";
  Lines().Add(noSyslog ? -1 : SyslogPriority(level), std::move(line), stderrLine, level == Level::Error);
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
