// Name handling shared by the platform file layers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane {

// The folder part of `path`: "." for a bare name, the root for a name in it.
std::string DirectoryOf(const std::string& path);

// The last component of `path`; empty when `path` ends in a separator.
std::string BaseNameOf(const std::string& path);

// Whether `name`, the last component of a path (BaseNameOf), can stand for
// a file in a folder: "" (a path that ends in a separator), "." and ".."
// stand for folders if for anything.
bool NamesAFile(const std::string& name);

// One character of a UTF-8 text: its length in bytes, 0 where the bytes
// start no valid character (a stray continuation byte, a sequence cut
// short, an overlong form, an encoded surrogate, a code point past
// U+10FFFF), and its code point when valid.
struct Utf8Character {
  std::size_t length;
  char32_t codePoint;
};

// The character that starts at byte `at` of `text` (at < text.size()).
Utf8Character Utf8CharacterAt(std::string_view text, std::size_t at);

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
