#include <dlfcn.h>

#include "platform/modules/module.h"

namespace platform::modules {

void* Load(const char* fileName) {
  static const Host host{&Log, &IsLogged};
  // The module's libraries are bound at once, so a missing one shows here, not in a call.
  void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    // glibc keeps dlerror's text per thread.
    Log(Level::Error, "Cannot load the module %s: %s", fileName, dlerror());  // NOLINT(concurrency-mt-unsafe)
    return nullptr;
  }
  auto entry = reinterpret_cast<Entry>(dlsym(handle, kEntry));
  if (!entry) {
    Log(Level::Error, "The module %s has no entry %s", fileName, kEntry);
    return nullptr;
  }
  return entry(host);
}

}  // namespace platform::modules
