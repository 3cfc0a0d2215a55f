// Built into each module, not the program: the module's log lines go to the program's log.
#include <cstdarg>

#include "os/modules/module.h"

namespace os {
namespace {

const modules::Host* host = nullptr;

}  // namespace

void modules::UseHost(const Host& given) { host = &given; }

bool IsLogged(Level level) { return host && host->isLogged(level); }

void Log(Level level, const char* format, ...) {
  if (!host) return;
  va_list arguments;
  va_start(arguments, format);
  host->log(level, format, arguments);
  va_end(arguments);
}

}  // namespace os
