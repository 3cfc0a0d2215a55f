// What the HTTP dispatch asks of a content provider (photos, music). Paths and
// containers are passed exactly as they arrived (still percent-encoded). An operation
// that answers writes the complete reply through `out`; one that cannot writes nothing,
// and the connection is closed without a reply. A provider lives for one run of the
// service and is shared by its connection threads: it answers for its own thread safety.
#pragma once

#include <string>

#include "tivo/ContainerQuery.h"
#include "tivo/HttpDelegate.h"

class ContentProvider {
 public:
  virtual ~ContentProvider() = default;

  // Whether the request path or container `path` belongs to this provider.
  virtual bool Claims(const std::string& path) const = 0;
  // The listing of the query's container, which this provider claims.
  virtual void QueryContainer(const ContainerQuery& query, HttpDelegate& out) const = 0;
  // The file `path` names, which this provider claims.
  virtual void SendFile(const std::string& path, const FileQuery& query, HttpDelegate& out) const = 0;
};
