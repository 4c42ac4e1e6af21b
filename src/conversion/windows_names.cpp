#include "conversion/windows_names.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// The \\?\ or \\.\ in front of a name, which hands the rest to the file
// system uncleaned; 0 when there is none.
std::size_t RawPrefixLength(std::string_view name) {
  const bool raw = name.size() >= 4 && IsSeparator(name[0]) && IsSeparator(name[1]) &&
                   (name[2] == '?' || name[2] == '.') && IsSeparator(name[3]);
  return raw ? 4 : 0;
}

// Whether `component` is a device name: CON, PRN, AUX, NUL, CONIN$, CONOUT$,
// or COM and LPT with a digit (also a superscript one), before an extension
// and the spaces in front of it.
bool IsDeviceName(std::string_view component) {
  std::string_view stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (EqualIgnoringAsciiCase(stem, device)) return true;
  }
  if (stem.size() < 4) return false;
  const std::string_view port = stem.substr(0, 3);
  if (!EqualIgnoringAsciiCase(port, "COM") && !EqualIgnoringAsciiCase(port, "LPT")) return false;
  const std::string_view number = stem.substr(3);
  const bool digit = number.size() == 1 && number[0] >= '0' && number[0] <= '9';
  const bool superscript = number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
  return digit || superscript;
}

}  // namespace

Refusal WindowsNameRefusal(const std::string& name) {
  std::string_view rest = name;
  const std::size_t prefix = RawPrefixLength(rest);
  rest.remove_prefix(prefix);
  if (rest.size() >= 2 && rest[1] == ':' && IsAsciiLetter(rest[0])) {
    if (prefix == 0 && (rest.size() == 2 || !IsSeparator(rest[2]))) {
      return Refusal::DriveRelativeName;
    }
    rest.remove_prefix(2);
  }
  if (rest.find(':') != std::string_view::npos) return Refusal::StreamName;
  std::size_t separator = rest.size();
  while (separator > 0 && !IsSeparator(rest[separator - 1])) --separator;
  const std::string_view last = rest.substr(separator);
  if (last.empty() || last == "." || last == "..") return Refusal::None;
  if (last.back() == '.' || last.back() == ' ') return Refusal::TrailingDotOrSpace;
  return IsDeviceName(last) ? Refusal::DeviceName : Refusal::None;
}

}  // namespace korvane
