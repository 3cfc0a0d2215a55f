// The device information the phone would give: its unique identifier and its name.
#pragma once

#include <optional>
#include <string>

namespace os::device {

// 40 lower-case hex digits: SHA-1 of /etc/machine-id and `appId`. The same at every run on
// this host, and not the raw machine id.
std::string UniqueIdentifier(const std::string& appId);

// The name the owner gave the device (UTF-8): the override when set, else the host name.
std::string Name();
void SetNameOverride(std::optional<std::string> name);

}  // namespace os::device
