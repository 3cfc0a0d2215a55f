#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "os/modules/module.h"

namespace os::modules {
namespace {

// The folders the dynamic linker searches for the program's own libraries, in its order,
// the program's run path among them. A bare name handed to dlopen is searched in the run
// path of the object that calls it, which under a sanitizer is the sanitizer's library: a
// module is found here and loaded by its full path. Only absolute folders count: an empty
// or relative entry (a build's run path ends in an empty one) means the current folder,
// where anyone may have put a file of that name.
std::vector<std::string> SearchPath() {
  void* program = dlopen(nullptr, RTLD_LAZY);
  Dl_serinfo size{};
  if (!program || dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0) return {};
  std::vector<std::max_align_t> buffer(size.dls_size / sizeof(std::max_align_t) + 1);
  auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
  if (dlinfo(program, RTLD_DI_SERINFOSIZE, info) != 0 || dlinfo(program, RTLD_DI_SERINFO, info) != 0) return {};
  std::vector<std::string> folders;
  for (unsigned i = 0; i < info->dls_cnt; ++i) {
    const std::string folder = info->dls_serpath[i].dls_name;
    if (folder.starts_with('/')) folders.push_back(folder);
  }
  return folders;
}

}  // namespace

void* Load(const char* fileName) {
  static const Host host{&LogV, &IsLogged};
  std::string path;
  for (const std::string& folder : SearchPath()) {
    if (access((folder + "/" + fileName).c_str(), F_OK) == 0) {
      path = folder + "/" + fileName;
      break;
    }
  }
  // Never a bare name: dlopen would search the current folder too.
  if (path.empty()) {
    Log(Level::Error, "Cannot load the module %s: it is in none of the program's library folders", fileName);
    return nullptr;
  }
  // The module's libraries are bound at once, so a missing one shows here, not in a call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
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

}  // namespace os::modules
