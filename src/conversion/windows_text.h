// Text and file names between the program, which keeps them in UTF-8, and
// the Windows wide-character API, which speaks UTF-16. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

// Text for people to read (captions, messages, system error texts): `utf8`
// in UTF-16. What is not valid UTF-8 shows as U+FFFD, so that the rest of
// the text still shows. Empty text, or text of 2 GiB or more, gives "".
std::wstring Widen(std::string_view utf8);

// `wide` in UTF-8. An unpaired surrogate shows as U+FFFD (EF BF BD). Empty
// text, or text of 2 Gi characters or more, gives "".
std::string Narrow(std::wstring_view wide);

// The same conversions for names, where a changed character would name
// another file: false, with the output left as it was, when the input is not
// valid UTF-8 (invalid bytes, an encoded surrogate, a sequence cut short) or
// not valid UTF-16 (an unpaired surrogate), or is 2 GiB or more. Characters
// beyond the first 65536 travel as surrogate pairs. Empty converts to empty.
bool WidenExactly(std::string_view utf8, std::wstring* wide);
bool NarrowExactly(std::wstring_view wide, std::string* utf8);

// The absolute form of `path` as the system makes it (from the current
// folder and drive; "." and ".." resolved; a last component's trailing dots
// and spaces dropped); empty when it cannot be had.
std::wstring FullPathOf(const std::wstring& path);

// The UTF-8 file name `name` as the wide-character API takes it: exactly
// converted, and a path of MAX_PATH (260) characters or more made absolute
// in the "\\?\" form ("\\?\UNC\server\share" for "\\server\share"), which
// has no length limit. Shorter paths stay as they are, so that the usual
// name rules (trailing dots and spaces) apply to them. Returns false for an
// empty name or one that is not valid UTF-8.
bool WideFileName(const std::string& name, std::wstring* wide);

// The UTF-8 file name `name` made absolute, as the wide-character API takes
// it: WideFileName's form given to FullPathOf, or WideFileName's form itself
// where FullPathOf cannot make it. Spellings that differ only in what the
// system resolves (separators, "." and "..", trailing dots and spaces) give
// one text. False as WideFileName.
bool FullWideFileName(const std::string& name, std::wstring* full);

}  // namespace korvane
