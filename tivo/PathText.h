// Path text operations of both providers: whole-component tests and replacements,
// so that a name matches only a whole path component ("Trip" is not part of
// "Trip 2009/1").
#pragma once

#include <string>
#include <string_view>

// True when `path` is `folder` or lies below it.
bool IsAtOrBelow(std::string_view path, std::string_view folder);

// True when a component of `path` is "..".
bool HasParentComponent(std::string_view path);

// `text` with occurrences of `from` that begin and end at component boundaries
// replaced by `to`: only the first such one when `firstOnly`, else every one.
std::string ReplaceWholeComponents(std::string_view text, std::string_view from, std::string_view to, bool firstOnly);

// `text` with every occurrence of `from` replaced by `to`, wherever it stands.
std::string ReplaceEvery(std::string_view text, std::string_view from, std::string_view to);
