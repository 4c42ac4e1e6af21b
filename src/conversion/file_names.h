// Name handling shared by the platform file layers.
#pragma once

#include <cstddef>
#include <string>

namespace korvane {

// The folder part of `path`: "." for a bare name, the root for a name in it.
std::string DirectoryOf(const std::string& path);

// The last component of `path`; empty when `path` ends in a separator.
std::string BaseNameOf(const std::string& path);

// Whether `name`, the last component of a path (BaseNameOf), can stand for
// a file in a folder: "" (a path that ends in a separator), "." and ".."
// stand for folders if for anything.
bool NamesAFile(const std::string& name);

// Which end of a text a cut keeps.
enum class KeptEnd { Start, End };

// The longest part of the UTF-8 `text` of at most `limit` bytes, taken from
// its start or its end, never cut inside a character.
std::string CutAtCharacter(const std::string& text, std::size_t limit, KeptEnd kept);

// A fresh hidden name beside `target` for its temporary replacement:
// ".<name>.korvane-tmp-XXXXXX", with <name> cut (never inside a UTF-8
// character) so that the whole fits in a 255-byte file name.
std::string TemporaryNameFor(const std::string& target);

// Marks temporary names, for the user who finds one left behind.
constexpr char TemporaryNameMarker[] = ".korvane-tmp-";

}  // namespace korvane
