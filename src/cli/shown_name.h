// File names as the command line writes them on a terminal or into a log.
// A name is text the user chose: most are shown as they are, Japanese ones
// and names with spaces included, in every locale. A name holding a control
// character (a line break, a carriage return, an escape sequence) or bytes
// that are not UTF-8 would move the cursor, wipe or fake a line, or show as
// nothing; it is shown escaped instead, in a form that is visible and can be
// typed back to name the same file.
#pragma once

#include <cstddef>
#include <string>

namespace korvane::cli {

// Whether `name` can be written as it is: valid UTF-8 without a control
// character (U+0000 to U+001F, U+007F, U+0080 to U+009F).
bool ShowsAsItIs(const std::string& name);

// `name` as it is when ShowsAsItIs, else escaped in this system's form:
// ShellEscaped on POSIX systems, PowerShellEscaped on Windows.
std::string ShownName(const std::string& name);

// The shown form of the longest end of `name` that starts on a character (or
// on a byte that is not UTF-8) and takes at most `limit` bytes when shown.
// The name is cut before it is escaped, so that no escape is cut in two.
std::string ShownEnd(const std::string& name, std::size_t limit);

// `text` in single quotes, with each control character and each byte that
// is not UTF-8 in a $'...' part as a shell reads it back ($'\n', $'\033',
// $'\377'), and each single quote as '\'': the shell-escape quoting of GNU
// coreutils ('a'$'\n''b.mdt').
std::string ShellEscaped(const std::string& text);

// `text` in double quotes as PowerShell reads it back: control characters
// as `n, `r, `t, `0, `a, `b, `f, `v or $([char]0x1B); ` " $ and the quotes
// PowerShell also takes for " escaped with a `. Bytes that are not UTF-8,
// which a Windows name never holds (the command line has it in UTF-16), show
// as U+FFFD.
std::string PowerShellEscaped(const std::string& text);

}  // namespace korvane::cli
