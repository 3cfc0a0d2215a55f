/*
 * Keeps the known files in one vector sorted by path, so lookups are binary searches and the files
 * of a folder lie side by side. Assign and Update replace the whole vector, so a pointer or span
 * from Find, StartingWith or Files must not be used after either.
 */
#include "library/music/KnownTracks.h"

#include <algorithm>
#include <iterator>

namespace library {
namespace {

bool ByPath(const KnownTracks::File& a, const KnownTracks::File& b) { return a.path.view() < b.path.view(); }

}  // namespace

void KnownTracks::Assign(std::vector<File> files) {
  // Files mostly come in path order already, as the cache wrote them.
  if (!std::is_sorted(files.begin(), files.end(), ByPath)) std::stable_sort(files.begin(), files.end(), ByPath);
  // unique keeps the first of equal neighbours; the stable sort above makes that the first one
  // given.
  files.erase(std::unique(files.begin(), files.end(),
                          [](const File& a, const File& b) { return a.path.view() == b.path.view(); }),
              files.end());
  files.shrink_to_fit();
  files_ = std::move(files);
}

void KnownTracks::Update(std::vector<File> changed, std::vector<std::string_view> gone) {
  if (changed.empty() && gone.empty()) return;
  std::sort(changed.begin(), changed.end(), ByPath);
  std::sort(gone.begin(), gone.end());
  // One pass over both, into a vector of the exact size: a library that grew by one file
  // does not keep room for as many again.
  std::vector<File> merged;
  merged.reserve(files_.size() + changed.size());
  auto next = changed.begin();
  // With a, c, d known, b and c changed and d gone, the result is a, b, the new c. A path in both
  // lists stays, since `changed` is tested first.
  for (File& file : files_) {
    while (next != changed.end() && next->path.view() < file.path.view()) merged.push_back(std::move(*next++));
    if (next != changed.end() && next->path.view() == file.path.view()) {
      merged.push_back(std::move(*next++));
    } else if (!std::binary_search(gone.begin(), gone.end(), file.path.view())) {
      merged.push_back(std::move(file));
    }
  }
  std::move(next, changed.end(), std::back_inserter(merged));
  merged.shrink_to_fit();
  files_ = std::move(merged);
}

const KnownTracks::File* KnownTracks::Find(std::string_view path) const {
  auto at = std::lower_bound(files_.begin(), files_.end(), path,
                             [](const File& file, std::string_view key) { return file.path.view() < key; });
  return at != files_.end() && at->path.view() == path ? &*at : nullptr;
}

std::span<const KnownTracks::File> KnownTracks::StartingWith(std::string_view prefix) const {
  auto first = std::lower_bound(files_.begin(), files_.end(), prefix,
                                [](const File& file, std::string_view key) { return file.path.view() < key; });
  // Steps through the matches only, since paths with a common prefix are neighbours in byte order.
  auto last =
      std::find_if_not(first, files_.end(), [&](const File& file) { return file.path.view().starts_with(prefix); });
  return {first, last};
}

}  // namespace library
