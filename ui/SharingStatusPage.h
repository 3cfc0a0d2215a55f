// The part of the Share screen's status page that says how sharing is doing right now:
// on or off and at which address, how many photos and tracks, how far a library scan
// is, which TiVos were seen and when, and why a start failed.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "prefs/TivoDevice.h"
#include "service/SharingStatus.h"

// The HTML lines for `status` and the devices in `tivos` seen since launch (most recent
// first), with times told relative to `now`. Every name is HTML-escaped.
std::string SharingStatusHTML(const SharingStatus& status, const std::vector<TivoDevice>& tivos, std::time_t now);

// `page` (a status page ending in "</font></body></html>") with `lines` added at its end.
std::string WithStatusLines(const std::string& page, const std::string& lines);
