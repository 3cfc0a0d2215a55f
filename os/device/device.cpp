/*
 * Derives a stable identifier by hashing the machine id, or the host name when that is empty,
 * together with the application id. It also answers the device name, where a mutex-guarded
 * override set by SetNameOverride takes precedence over the host name.
 */
#include "os/device/device.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "os/device/sha1.h"

namespace os::device {
namespace {

std::mutex overrideMutex;
std::optional<std::string> nameOverride;

std::string Trim(const std::string& text) {
  const char* space = " \t\r\n\v\f";
  size_t first = text.find_first_not_of(space);
  // Text of nothing but whitespace counts as empty, which sends UniqueIdentifier to the host name.
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// The host's machine id. It lives outside the device root on purpose: the identifier
// must follow the host, not whichever device root this run uses.
std::string MachineId() {
  std::FILE* file = std::fopen("/etc/machine-id", "re");
  if (!file) return {};
  std::string contents;
  char buffer[256];
  size_t count;
  // Reading stops at end of file or once 4096 bytes are held, so an oversized file cannot grow the
  // string without limit.
  while (contents.size() < 4096 && (count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    contents.append(buffer, count);
  }
  std::fclose(file);
  return Trim(contents);
}

}  // namespace

std::string UniqueIdentifier(const std::string& appId) {
  std::string seed = MachineId();
  if (seed.empty()) seed = HostName();
  return Sha1Hex(seed + appId);
}

std::string Name() {
  {
    std::lock_guard lock(overrideMutex);
    if (nameOverride) return *nameOverride;
  }
  return HostName();
}

void SetNameOverride(std::optional<std::string> name) {
  std::lock_guard lock(overrideMutex);
  nameOverride = std::move(name);
}

}  // namespace os::device
