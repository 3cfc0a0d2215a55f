// Text placed into an HTML page: markup characters become entities, so a container
// name shows as typed and cannot change the page.
#pragma once

#include <string>
#include <string_view>

std::string HtmlEscape(std::string_view text);
