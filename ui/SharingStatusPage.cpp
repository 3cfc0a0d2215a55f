/*
 * Formats a sharing status and a device list as an HTML fragment and places it inside a full page.
 * The current time comes in as an argument and no state is kept, so the same input gives the same
 * text and a caller can compare pages to see whether anything changed. Text taken from the status
 * and the devices is escaped before it joins the markup.
 */
#include "ui/SharingStatusPage.h"

#include <algorithm>

#include "kit/HtmlEscape.h"

namespace {

// 1234567 -> "1,234,567".
std::string Count(size_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the number of digits left is a multiple of three: in 1234567, before the
    // 2 and the 5. The i > 0 test keeps 123 from becoming ",123".
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string Plural(size_t value, const char* one, const char* many) {
  return Count(value) + " " + (value == 1 ? one : many);
}

std::string Ago(std::time_t then, std::time_t now) {
  // A time ahead of now counts as zero seconds. The divisions below round down, so 7199 seconds is
  // "1 hour ago".
  const std::time_t seconds = std::max<std::time_t>(0, now - then);
  if (seconds < 60) return "just now";
  if (seconds < 3600) return Plural(static_cast<size_t>(seconds / 60), "minute", "minutes") + " ago";
  if (seconds < 86400) return Plural(static_cast<size_t>(seconds / 3600), "hour", "hours") + " ago";
  return Plural(static_cast<size_t>(seconds / 86400), "day", "days") + " ago";
}

}  // namespace

std::string SharingStatusHTML(const SharingStatus& status, const std::vector<TivoDevice>& tivos, std::time_t now) {
  std::string html = "<div id=\"sharing-status\">";
  if (status.accepting) {
    std::string where;
    for (const std::string& address : status.addresses) where += (where.empty() ? "" : ", ") + kit::HtmlEscape(address);
    html += "<b>Sharing is on</b>" + (where.empty() ? std::string() : " at " + where) + ", port " +
            std::to_string(status.port) + ".<br>";
    html +=
        Plural(status.photos, "photo", "photos") + " and " + Plural(status.tracks, "track", "tracks") + " shared.<br>";
    for (const std::string& problem : status.findingProblems) html += kit::HtmlEscape(problem) + "<br>";
  } else {
    html += "<b>Sharing is off.</b><br>";
    if (!status.failure.empty()) html += "Sharing could not start: " + kit::HtmlEscape(status.failure) + "<br>";
  }
  for (const SharingStatus::Folder& folder : status.folders) {
    html += "The " + kit::HtmlEscape(folder.role) + ": " + kit::HtmlEscape(folder.host) +
            (folder.problem.empty() ? std::string() : " (cannot be read: " + kit::HtmlEscape(folder.problem) + ")") +
            ".<br>";
  }
  if (status.loading) {
    // With no files found yet there is no total to count towards.
    html += status.filesFound == 0 ? std::string("Reading the library&hellip;<br>")
                                   : "Reading the library: " + Count(status.filesDone) + " of " +
                                         Plural(status.filesFound, "file", "files") + ".<br>";
  }

  // Pointers into tivos, so sorting copies no devices. A seenAt of 0 means not seen, and such a
  // device is left out.
  std::vector<const TivoDevice*> seen;
  for (const TivoDevice& device : tivos)
    if (device.seenAt != 0) seen.push_back(&device);
  std::sort(seen.begin(), seen.end(), [](const TivoDevice* a, const TivoDevice* b) { return a->seenAt > b->seenAt; });
  if (seen.empty()) {
    if (status.accepting) html += "<br>No TiVo has asked for a listing yet.<br>";
  } else {
    html += "<br><b>TiVos seen</b><br>";
    for (const TivoDevice* device : seen) {
      // An empty machine name counts as missing; the identity is used instead, and "TiVo" when
      // there is none.
      std::string name = device->machine_name && !device->machine_name->empty() ? *device->machine_name
                                                                                : device->identity.value_or("TiVo");
      html += kit::HtmlEscape(name);
      if (device->address) html += " (" + kit::HtmlEscape(*device->address) + ")";
      html += ", " + Ago(device->seenAt, now) + "<br>";
    }
  }
  return html + "</div>";
}

std::string WithStatusLines(const std::string& page, const std::string& lines) {
  static const std::string kEnd = "</font></body></html>";
  // A page with another ending still gets the lines, after its last character.
  if (!page.ends_with(kEnd)) return page + lines;
  return page.substr(0, page.size() - kEnd.size()) + "<br>" + lines + kEnd;
}
