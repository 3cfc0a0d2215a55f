// The system log: one line per event, at debug, info or error level.
// Lines go to syslog(3) with the ident "Tervane" and, when enabled, to stderr, written
// by a thread of their own within a few milliseconds (errors at once). Lines below the
// threshold are not even formatted. Safe to call from any thread.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>

namespace os {

enum class Level { Debug = 0, Info = 1, Error = 2 };

// Writes one line at `level` with printf-style formatting.
void Log(Level level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogV(Level level, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));

// Lines below `level` are dropped before formatting. Default: Info.
void SetLogThreshold(Level level);
bool IsLogged(Level level);

// Also copy every line to stderr (syslog still receives it).
void SetLogToStderr(bool enabled);

// Replaces syslog and stderr with `sink` (tests capture lines this way);
// an empty function restores the default outputs.
using LogSink = std::function<void(Level, const std::string&)>;
void SetLogSink(LogSink sink);

// Returns once every line logged so far is written (or after half a second when the
// outputs take nothing); later lines are written as before.
void DrainLog();

// Writes every line logged so far; later ones are written as they come. Runs at exit;
// a process that ends otherwise (_exit) calls it first.
void FlushLog();

// Parses "debug", "info" or "error"; false for anything else.
bool ParseLevel(const std::string& text, Level* level);

}  // namespace os
