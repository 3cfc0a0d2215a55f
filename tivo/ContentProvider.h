// What the HTTP dispatch asks of a content provider (photos, music). Paths and
// containers are passed exactly as they arrived (still percent-encoded). Each operation
// answers with a reply value (a silent one closes the connection unanswered); a body
// made as it is sent runs on the connection's thread while the connection holds the
// provider. A provider lives for one run of the service and is shared by its connection
// threads: it answers for its own thread safety.
#pragma once

#include <string>

#include "tivo/ContainerQuery.h"
#include "tivo/Reply.h"

class ContentProvider {
 public:
  virtual ~ContentProvider() = default;

  // Whether the request path or container `path` belongs to this provider.
  virtual bool Claims(const std::string& path) const = 0;
  // The listing of the query's container, which this provider claims.
  virtual Reply QueryContainer(const ContainerQuery& query) const = 0;
  // The file `path` names, which this provider claims.
  virtual Reply SendFile(const std::string& path, const FileQuery& query) const = 0;
};
