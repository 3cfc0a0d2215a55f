// What a GET is answered with: a file or listing of the provider that claims it, the root
// container, a small page for a path outside TiVoConnect, or a 404. Touches no connection.
#pragma once

#include <string>

#include "http/HttpRequest.h"
#include "tivo/ContentProviders.h"
#include "tivo/Reply.h"

// The names the root container lists the two shares under.
struct ShareNames {
  std::string photos;
  std::string music;
};

// `providers` may be null (a run whose catalogues are not loaded serves only the root).
Reply Dispatch(const HttpRequest& request, const ContentProviders* providers, const ShareNames& names);
