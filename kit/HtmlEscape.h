// Text placed into an HTML page: markup characters become entities, so a name or a
// link shows as typed and cannot change the page.
#pragma once

#include <string>
#include <string_view>

namespace kit {

std::string HtmlEscape(std::string_view text);

}  // namespace kit
