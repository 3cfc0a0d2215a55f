// Runs a connection over a socket pair for the HTTP fuzz targets: the request
// bytes go in and the connection is closed for writing; the reply is read and dropped.
#pragma once

#include <memory>
#include <string_view>

#include "tivo/ContentProviders.h"

class TervanePrefs;

namespace fuzz_support {

// Serves one connection carrying `request` with the given preferences and providers
// (either may be null); returns the number of reply bytes.
size_t ServeRequest(std::string_view request, TervanePrefs* prefs, std::shared_ptr<const ContentProviders> providers);

}  // namespace fuzz_support
