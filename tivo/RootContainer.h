// The reply to a QueryContainer of the root: the two shared containers under their names.
#pragma once

#include <string>
#include <string_view>

// The whole reply, head and document; `date` is the Date header's value. Names are
// escaped for XML (numeric references for anything outside printable ASCII), so any
// name gives a well-formed document in the declared encoding.
std::string RootContainerReply(std::string_view photosName, std::string_view musicName, std::string_view date);
