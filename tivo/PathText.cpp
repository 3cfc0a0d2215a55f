/*
 * Works on the text as given, with nothing decoded, so only a literal slash separates components.
 */
#include "tivo/PathText.h"

bool IsAtOrBelow(std::string_view path, std::string_view folder) {
  // The size comparison comes first, so the character after the prefix is read only when path is
  // longer.
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool HasParentComponent(std::string_view path) {
  size_t start = 0;
  // The <= admits an empty last component, as after a trailing slash; the loop ends once start is
  // size + 1.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string ReplaceWholeComponents(std::string_view text, std::string_view from, std::string_view to, bool firstOnly) {
  std::string out;
  size_t position = 0;
  bool replaced = false;
  // The search resumes one character after each hit, because a rejected hit may overlap a valid
  // one; hits inside text already replaced are skipped below.
  for (size_t hit = text.find(from); hit != std::string_view::npos && !from.empty(); hit = text.find(from, hit + 1)) {
    if (hit < position) continue;
    size_t end = hit + from.size();
    // Replacing "Trip" in "Trip 2009/Trip" rejects the hit at 0, which a space follows, and takes
    // the one at 10.
    bool starts = hit == 0 || from.front() == '/' || text[hit - 1] == '/';
    bool ends = end == text.size() || from.back() == '/' || text[end] == '/';
    if (!starts || !ends) continue;
    out.append(text, position, hit - position);
    out.append(to);
    position = end;
    replaced = true;
    if (firstOnly) break;
  }
  if (!replaced) return std::string(text);
  out.append(text, position);
  return out;
}

std::string ReplaceEvery(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  size_t position = 0;
  // Only the source text is searched, never the output, so replacing "a" with "aa" still ends.
  for (size_t hit; (hit = text.find(from, position)) != std::string_view::npos; position = hit + from.size()) {
    out.append(text, position, hit - position);
    out.append(to);
  }
  out.append(text, position);
  return out;
}
