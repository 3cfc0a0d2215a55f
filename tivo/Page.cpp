/*
 * Turns the anchor and count rules into a start and a length clipped to the list.
 */
#include "tivo/Page.h"

#include <algorithm>

Page PageOf(const ContainerQuery& query, int64_t total, bool anchorSought, std::optional<int64_t> anchorIndex) {
  Page page;
  page.total = total;
  page.anchorFound = anchorSought && anchorIndex.has_value();
  const int64_t after = !anchorSought ? 0 : page.anchorFound ? *anchorIndex + 1 : total;

  int64_t count = query.itemCount;
  if (count < 0) {
    // With the anchor at index 9 and a count of -5, after is 10 and the page is entries 5 to 9;
    // anchorOffset plays no part.
    page.start = std::max<int64_t>(after + count, 0);
    count = -count;
  } else {
    page.start = std::max<int64_t>(page.anchorFound ? after + query.anchorOffset : after, 0);
  }
  if (count == 0) count = total;
  page.asked = count;
  page.count = page.start >= total ? 0 : std::min(count, total - page.start);
  return page;
}
