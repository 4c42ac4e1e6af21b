// How a name box shows a file name whose bytes are not all readable text (a
// Shift-JIS name unpacked from a Windows archive, a control character), and
// how what the box holds leads back to the very same bytes. No toolkit.
#pragma once

#include <string>
#include <string_view>

namespace korvane::window {

// The byte that the two hex digits (either case) at `at` in `text` stand
// for; -1 when there are no two hex digits there, or when they stand for
// NUL, which no file name holds.
int HexEscapedByte(std::string_view text, std::size_t at);

// The escape character of the shown form.
constexpr char NameEscape = '\\';

// The UTF-8 text that shows the file name `name`: valid UTF-8 as it is, each
// byte that is not part of a valid UTF-8 character, and each control
// character (below 0x20, and 0x7F), as "\xNN" (two upper-case hex digits),
// and the escape character itself doubled ("\\").
std::string ShownName(std::string_view name);

// The file name that the box text `shown` stands for: "\\" is one "\",
// "\xNN" the byte NN (other than NUL, which no name holds), and any other
// text, a lone "\" included, stands for itself. ShownNameToFileName of
// ShownName gives back exactly the bytes it was given.
std::string ShownNameToFileName(std::string_view shown);

}  // namespace korvane::window
