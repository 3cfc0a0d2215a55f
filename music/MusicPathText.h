// Path text operations of the music provider (in a namespace of their own, apart from
// the photo provider's helpers of the same kind).
#pragma once

#include <string>
#include <string_view>

namespace musicpath {

// True when `path` is `folder` or lies below it (whole components).
bool IsAtOrBelowFolder(std::string_view path, std::string_view folder);

// True when a component of `path` is "..".
bool HasParentComponent(std::string_view path);

// `text` with every occurrence of `from` replaced by `to`, left to right.
std::string ReplaceEvery(std::string text, std::string_view from, std::string_view to);

}  // namespace musicpath
