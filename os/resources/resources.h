// The program's resource folder: images and HTML pages the screens show.
// Default: the source tree's resources folder; the launcher may point elsewhere.
#pragma once

#include <optional>
#include <string>

namespace os {

// Sets the resource folder. Call before the screens are built (main thread).
void setResourceFolder(const std::string& folder);
std::string ResourceFolder();

// The host path of resource `name`, a plain file name (no '/', not "." or ".."), when
// the folder holds a regular file of that name; nothing otherwise. Any thread.
std::optional<std::string> ResourcePath(const std::string& name);
// The bytes of resource `name`; nothing when ResourcePath gives nothing or it cannot be read.
std::optional<std::string> ReadResource(const std::string& name);

}  // namespace os
