/*
 * Tests and rewrites path text purely as text, without looking at the file system.
 */
#include "music/MusicPathText.h"

namespace musicpath {

bool IsAtOrBelowFolder(std::string_view path, std::string_view folder) {
  // "/a/bc" is not below "/a/b": the character after the folder is "c", not "/".
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool HasParentComponent(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string ReplaceEvery(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again. An empty `from` would loop forever.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace musicpath
