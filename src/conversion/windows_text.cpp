#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "conversion/windows_text.h"

#include <windows.h>

#include <climits>
#include <cstddef>
#include <utility>

namespace korvane {
namespace {

// Converts `text` into `*converted` with `convert`, a Windows conversion
// call that tells the length it needs when given no room, and fills the room
// it is given. The calls count in int: longer text is refused, not cut.
// False, with `*converted` as it was, when the call refuses the text.
template <typename From, typename To, typename Convert>
bool ConvertWith(std::basic_string_view<From> text, std::basic_string<To>* converted,
                 Convert convert) {
  if (text.empty()) {
    converted->clear();
    return true;
  }
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int size = static_cast<int>(text.size());
  const int length = convert(text.data(), size, nullptr, 0);
  if (length <= 0) return false;
  std::basic_string<To> result(static_cast<std::size_t>(length), To());
  if (convert(text.data(), size, result.data(), length) != length) return false;
  *converted = std::move(result);
  return true;
}

// `utf8` in UTF-16 with the conversion flags `flags`.
bool ToUtf16(std::string_view utf8, DWORD flags, std::wstring* wide) {
  return ConvertWith(utf8, wide, [flags](const char* from, int size, wchar_t* to, int room) {
    return ::MultiByteToWideChar(CP_UTF8, flags, from, size, to, room);
  });
}

// `wide` in UTF-8 with the conversion flags `flags`.
bool ToUtf8(std::wstring_view wide, DWORD flags, std::string* utf8) {
  return ConvertWith(wide, utf8, [flags](const wchar_t* from, int size, char* to, int room) {
    return ::WideCharToMultiByte(CP_UTF8, flags, from, size, to, room, nullptr, nullptr);
  });
}

// Gives a path of MAX_PATH characters or more the "\\?\" form, made absolute
// first (that form takes no relative names, "." or "..", nor forward slashes).
std::wstring WithLongPathPrefix(const std::wstring& path) {
  if (path.size() < MAX_PATH || path.rfind(L"\\\\?\\", 0) == 0) return path;
  const std::wstring full = FullPathOf(path);
  if (full.empty()) return path;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
  return L"\\\\?\\" + full;
}

}  // namespace

std::wstring Widen(std::string_view utf8) {
  std::wstring wide;
  ToUtf16(utf8, 0, &wide);
  return wide;
}

std::string Narrow(std::wstring_view wide) {
  std::string utf8;
  ToUtf8(wide, 0, &utf8);
  return utf8;
}

bool WidenExactly(std::string_view utf8, std::wstring* wide) {
  return ToUtf16(utf8, MB_ERR_INVALID_CHARS, wide);
}

bool NarrowExactly(std::wstring_view wide, std::string* utf8) {
  return ToUtf8(wide, WC_ERR_INVALID_CHARS, utf8);
}

std::wstring FullPathOf(const std::wstring& path) {
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::wstring();
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return std::wstring();
  full.resize(length);
  return full;
}

bool WideFileName(const std::string& name, std::wstring* wide) {
  if (name.empty() || !WidenExactly(name, wide)) return false;
  *wide = WithLongPathPrefix(*wide);
  return true;
}

bool FullWideFileName(const std::string& name, std::wstring* full) {
  std::wstring wide;
  if (!WideFileName(name, &wide)) return false;
  std::wstring absolute = FullPathOf(wide);
  *full = absolute.empty() ? std::move(wide) : std::move(absolute);
  return true;
}

}  // namespace korvane
