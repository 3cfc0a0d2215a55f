/*
 * Serves pictures and listings from one shared catalogue, which starts out empty rather than null
 * and is replaced as a whole by loading.
 */
#include "photos/Photos.h"

#include "os/log/log.h"
#include "photos/PhotoCatalogueBuilder.h"
#include "photos/PhotoListing.h"
#include "tivo/TextCodecs.h"

using os::Level;
using os::Log;

Photos::Photos() : catalogue_(std::make_shared<const PhotoCatalogue>()) {}

void Photos::LoadPhotoEntries() { catalogue_ = PhotoCatalogueBuilder(paths_, *files_).Load(); }

// The delivery is a temporary, but a drawn reply keeps a reference to drawing_, so this object
// must outlive the reply.
Reply Photos::SendFile(const std::string& path, const FileQuery& query) const {
  return PhotoDelivery(*catalogue_, paths_, drawing_).Send(path, query);
}

Reply Photos::QueryContainer(const ContainerQuery& query) const {
  Log(Level::Debug, "Photo QueryContainer executing, itemCount=%d.", query.itemCount);
  std::optional<std::string> decoded = unescapePath(query.container.value_or(""));
  if (!decoded || decoded->find(paths_.root) == std::string::npos) {
    Log(Level::Error, "QueryContainer, invalid path!");
    return Reply::Silence();
  }
  // The listing is written as it is sent, from the catalogue of now, which it keeps.
  return Reply::Made("", [catalogue = catalogue_, paths = paths_, query](ReplySink& out) {
    // The listing holds references to the closure's own copies, which live as long as the reply.
    return PhotoListing(*catalogue, paths).Write(query, out);
  });
}
