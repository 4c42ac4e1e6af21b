#include "window/shown_name.h"

namespace korvane::window {
namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 character at the start of `text`, or 0 when
// its first byte starts none: a stray continuation byte, a sequence cut
// short, an overlong form, an encoded surrogate, a code point past U+10FFFF.
std::size_t Utf8CharacterLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  if (first < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;   // overlong
    if (first == 0xED) high = 0x9F;  // surrogates
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;   // overlong
    if (first == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 0;
  }
  return length;
}

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

void AppendEscapedByte(std::string& shown, unsigned char byte) {
  shown += NameEscape;
  shown += 'x';
  shown += HexDigits[byte >> 4];
  shown += HexDigits[byte & 0x0F];
}

}  // namespace

int HexEscapedByte(std::string_view text, std::size_t at) {
  const auto value = [&](std::size_t i) {
    const char digit = i < text.size() ? text[i] : '\0';
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
  };
  const int high = value(at);
  const int low = value(at + 1);
  if (high < 0 || low < 0 || (high == 0 && low == 0)) return -1;
  return high * 16 + low;
}

std::string ShownName(std::string_view name) {
  std::string shown;
  std::size_t i = 0;
  while (i < name.size()) {
    const auto byte = static_cast<unsigned char>(name[i]);
    const std::size_t length = Utf8CharacterLength(name.substr(i));
    if (length == 0 || IsControl(byte)) {
      AppendEscapedByte(shown, byte);
      ++i;
      continue;
    }
    if (byte == static_cast<unsigned char>(NameEscape)) shown += NameEscape;
    shown.append(name.substr(i, length));
    i += length;
  }
  return shown;
}

std::string ShownNameToFileName(std::string_view shown) {
  std::string name;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != NameEscape || i + 1 == shown.size()) {
      name += shown[i];
    } else if (shown[i + 1] == NameEscape) {
      name += NameEscape;
      ++i;
    } else if (shown[i + 1] == 'x' && HexEscapedByte(shown, i + 2) >= 0) {
      name += static_cast<char>(HexEscapedByte(shown, i + 2));
      i += 3;
    } else {
      name += shown[i];
    }
  }
  return name;
}

}  // namespace korvane::window
