/*
 * Maps raw file-name bytes to readable UTF-8 for a name box, and maps the box text back to those
 * bytes. ShownName copies valid characters, doubles the escape character and writes other bytes as
 * "\xNN"; ShownNameToFileName undoes each form.
 */
#include "window/shown_name.h"

#include "conversion/file_names.h"

namespace korvane::window {
namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// Bytes below 0x20, and 0x7F, count as control characters.
bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// For byte 0x82, 0x82 >> 4 = 8 and 0x82 & 0x0F = 2, giving "\x82".
void AppendEscapedByte(std::string& shown, unsigned char byte) {
  shown += NameEscape;
  shown += 'x';
  shown += HexDigits[byte >> 4];
  shown += HexDigits[byte & 0x0F];
}

}  // namespace

int HexEscapedByte(std::string_view text, std::size_t at) {
  const auto value = [&](std::size_t i) {
    // A digit position past the end reads as '\0', which is not a hex digit, so a short escape
    // yields -1.
    const char digit = i < text.size() ? text[i] : '\0';
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
  };
  const int high = value(at);
  const int low = value(at + 1);
  // For "4a", 4 * 16 + 10 = 74. "00" is rejected as NUL.
  if (high < 0 || low < 0 || (high == 0 && low == 0)) return -1;
  return high * 16 + low;
}

std::string ShownName(std::string_view name) {
  std::string shown;
  std::size_t i = 0;
  while (i < name.size()) {
    const auto byte = static_cast<unsigned char>(name[i]);
    // A length of 0 marks a byte that does not start a valid UTF-8 character; only that one byte
    // is escaped, and decoding starts again at the next byte.
    const std::size_t length = Utf8CharacterAt(name, i).length;
    if (length == 0 || IsControl(byte)) {
      AppendEscapedByte(shown, byte);
      ++i;
      continue;
    }
    // Doubling keeps a literal escape character from being read back as the start of an escape.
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
      // Together with the loop's ++i, this skips all four characters of "\xNN".
      i += 3;
    } else {
      name += shown[i];
    }
  }
  return name;
}

}  // namespace korvane::window
