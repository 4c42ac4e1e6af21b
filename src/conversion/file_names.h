// Name handling shared by the platform file layers.
#pragma once

#include <string>

namespace korvane {

// The folder part of `path`: "." for a bare name, the root for a name in it.
std::string DirectoryOf(const std::string& path);

// The last component of `path`; empty when `path` ends in a separator.
std::string BaseNameOf(const std::string& path);

// A fresh hidden name beside `target` for its temporary replacement:
// ".<name>.korvane-tmp-XXXXXX", with <name> cut (never inside a UTF-8
// character) so that the whole fits in a 255-byte file name.
std::string TemporaryNameFor(const std::string& target);

// Marks temporary names, for the user who finds one left behind.
constexpr char TemporaryNameMarker[] = ".korvane-tmp-";

}  // namespace korvane
