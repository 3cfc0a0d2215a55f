// The photo listings over one catalogue: the list a container names, filtered, ordered or
// shuffled, anchored and paged as the query asks, written as a TiVoContainer document.
#pragma once

#include "photos/PhotoCatalogue.h"
#include "photos/PhotoPaths.h"
#include "tivo/ContainerQuery.h"
#include "tivo/ReplySink.h"

class PhotoListing {
 public:
  // Both outlive the listing.
  PhotoListing(const PhotoCatalogue& catalogue, const PhotoPaths& paths) : catalogue_(catalogue), paths_(paths) {}

  // The reply to `query`, whose container decodes to a path below R; false once a write
  // failed.
  bool Write(const ContainerQuery& query, ReplySink& sink) const;

 private:
  const PhotoCatalogue& catalogue_;
  const PhotoPaths& paths_;
};
