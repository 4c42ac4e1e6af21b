#include "cli/shown_name.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "conversion/file_names.h"

namespace korvane::cli {
namespace {

// One character of a text, or one byte that starts no valid UTF-8 character.
struct Unit {
  std::string_view bytes;
  bool valid;
  char32_t codePoint;  // when valid
};

// The character at `at` in `text`, or its first byte where it starts no
// valid one.
Unit UnitAt(std::string_view text, std::size_t at) {
  const Utf8Character character = Utf8CharacterAt(text, at);
  if (character.length == 0) return {text.substr(at, 1), false, 0};
  return {text.substr(at, character.length), true, character.codePoint};
}

// Calls `visit` with each unit of `text` in turn.
template <typename Visit>
void ForEachUnit(std::string_view text, Visit visit) {
  for (std::size_t at = 0; at < text.size();) {
    const Unit unit = UnitAt(text, at);
    visit(unit);
    at += unit.bytes.size();
  }
}

bool IsControl(char32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

// What a terminal would act on or could not show.
bool NeedsEscape(const Unit& unit) { return !unit.valid || IsControl(unit.codePoint); }

// A byte inside bash's $'...': a letter escape where there is one, else
// three octal digits.
std::string ShellByteEscape(unsigned char byte) {
  switch (byte) {
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '\v':
      return "\\v";
    default:
      break;
  }
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\%03o", byte);
  return escape;
}

// A control character inside PowerShell's "...": a backtick escape where
// Windows PowerShell 5.1 has one, else a subexpression that makes it.
std::string PowerShellControlEscape(char32_t codePoint) {
  switch (codePoint) {
    case 0x00:
      return "`0";
    case 0x07:
      return "`a";
    case 0x08:
      return "`b";
    case 0x09:
      return "`t";
    case 0x0A:
      return "`n";
    case 0x0B:
      return "`v";
    case 0x0C:
      return "`f";
    case 0x0D:
      return "`r";
    default:
      break;
  }
  char escape[24];
  std::snprintf(escape, sizeof escape, "$([char]0x%02X)", static_cast<unsigned>(codePoint));
  return escape;
}

// Characters that end or expand a PowerShell "..." string: the backtick,
// the dollar sign, and the straight and typographic double quotes.
bool IsPowerShellSpecial(char32_t codePoint) {
  return codePoint == U'`' || codePoint == U'$' || codePoint == U'"' ||
         (codePoint >= 0x201C && codePoint <= 0x201E);
}

}  // namespace

bool ShowsAsItIs(const std::string& name) {
  bool plain = true;
  ForEachUnit(name, [&](const Unit& unit) { plain = plain && !NeedsEscape(unit); });
  return plain;
}

std::string ShownName(const std::string& name) {
  if (ShowsAsItIs(name)) return name;
#ifdef _WIN32
  return PowerShellEscaped(name);
#else
  return ShellEscaped(name);
#endif
}

std::string ShownEnd(const std::string& name, std::size_t limit) {
  // Escaping never shortens a name: an end that fits is no longer than `limit`.
  const std::size_t earliest = name.size() > limit ? name.size() - limit : 0;
  std::string shown;
  std::size_t from = 0;
  ForEachUnit(name, [&](const Unit& unit) {
    if (shown.empty() && from >= earliest) {
      std::string end = ShownName(name.substr(from));
      if (end.size() <= limit) shown = std::move(end);
    }
    from += unit.bytes.size();
  });
  return shown;
}

std::string ShellEscaped(const std::string& text) {
  std::string quoted = "'";
  bool inEscapes = false;  // inside a $'...' part
  ForEachUnit(text, [&](const Unit& unit) {
    if (NeedsEscape(unit)) {
      if (!inEscapes) quoted += "'$'";
      inEscapes = true;
      for (const char byte : unit.bytes)
        quoted += ShellByteEscape(static_cast<unsigned char>(byte));
      return;
    }
    if (inEscapes) quoted += "''";
    inEscapes = false;
    if (unit.bytes == "'") {
      quoted += "'\\''";
    } else {
      quoted += unit.bytes;
    }
  });
  return quoted + "'";
}

std::string PowerShellEscaped(const std::string& text) {
  std::string quoted = "\"";
  ForEachUnit(text, [&](const Unit& unit) {
    if (!unit.valid) {
      quoted += "\xEF\xBF\xBD";
    } else if (IsControl(unit.codePoint)) {
      quoted += PowerShellControlEscape(unit.codePoint);
    } else {
      if (IsPowerShellSpecial(unit.codePoint)) quoted += '`';
      quoted += unit.bytes;
    }
  });
  return quoted + "\"";
}

}  // namespace korvane::cli
