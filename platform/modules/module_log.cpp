// Built into each module, not the program: the module's log lines go to the program's log.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/modules/module.h"

namespace platform {
namespace {

const modules::Host* host = nullptr;

}  // namespace

void modules::UseHost(const Host& given) { host = &given; }

bool IsLogged(Level level) { return host && host->isLogged(level); }

void Log(Level level, const char* format, ...) {
  if (!IsLogged(level)) return;
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string line(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(line.data(), line.size() + 1, format, again);
  va_end(again);
  host->log(level, "%s", line.c_str());
}

}  // namespace platform
