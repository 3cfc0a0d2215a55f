// Which part of a listing a QueryContainer shows: the anchor and count rules every
// container shares. Positions are 64-bit, so no offset or count a request carries
// (any int) can overflow them.
#pragma once

#include <cstdint>
#include <optional>

#include "tivo/ContainerQuery.h"

struct Page {
  int64_t start = 0;  // the first entry shown
  int64_t count = 0;  // entries shown from start
  int64_t asked = 0;  // entries the query asked for (the rest of the list for 0)
  int64_t total = 0;  // entries in the whole list
  bool anchorFound = false;
};

// The page of a list of `total` entries. `anchorSought`: the query named an anchor that
// could be read; `anchorIndex`: where it stands in the list, when it does. Without an
// anchor the page starts at 0; an anchor that is not found puts it after the end. A
// negative item count takes that many entries before the anchor's end; otherwise the
// page starts after the anchor, moved by the anchor offset when the anchor was found.
// A count of 0 means the rest of the list.
Page PageOf(const ContainerQuery& query, int64_t total, bool anchorSought, std::optional<int64_t> anchorIndex);
