#include "conversion/file_names.h"

#include <chrono>
#include <random>

namespace korvane {
namespace {

#ifdef _WIN32
// Either slash, and the colon of a drive ("C:name" is "name" on drive C).
constexpr char Separators[] = "/\\:";
#else
constexpr char Separators[] = "/";
#endif

// Longest file name most file systems accept (bytes on Linux, UTF-16 units on
// Windows; a UTF-8 name never has more units than bytes).
constexpr std::size_t MaxFileNameBytes = 255;

// A byte that continues a UTF-8 character rather than starting one.
bool ContinuesCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Six letters that make a name unlikely to be taken; exclusive creation
// settles any clash. Seeded from the clock, not from std::random_device,
// which throws when the system's random source fails.
std::string RandomSuffix() {
  static const char Alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<std::size_t> pick(0, sizeof Alphabet - 2);
  std::string suffix(6, ' ');
  for (char& c : suffix) c = Alphabet[pick(generator)];
  return suffix;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const std::size_t separator = path.find_last_of(Separators);
  if (separator == std::string::npos) return ".";
  const bool keepSeparator = separator == 0 || path[separator] == ':' ||
                             (separator == 2 && path[1] == ':');  // "/", "C:", "C:\"
  return path.substr(0, keepSeparator ? separator + 1 : separator);
}

std::string BaseNameOf(const std::string& path) {
  const std::size_t separator = path.find_last_of(Separators);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

bool NamesAFile(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

Utf8Character Utf8CharacterAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  constexpr Utf8Character Invalid{0, 0};
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, lead};
  std::size_t length = 0;
  char32_t smallest = 0;
  char32_t codePoint = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, smallest = 0x80, codePoint = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, smallest = 0x800, codePoint = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, smallest = 0x10000, codePoint = lead & 0x07;
  } else {
    return Invalid;
  }
  if (text.size() - at < length) return Invalid;
  for (std::size_t i = 1; i < length; ++i) {
    if (!ContinuesCharacter(static_cast<char>(byte(i)))) return Invalid;
    codePoint = codePoint << 6 | (byte(i) & 0x3F);
  }
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (codePoint < smallest || codePoint > 0x10FFFF || surrogate) return Invalid;
  return {length, codePoint};
}

std::string CutAtCharacter(const std::string& text, std::size_t limit, KeptEnd kept) {
  if (text.size() <= limit) return text;
  if (kept == KeptEnd::Start) {
    std::size_t end = limit;
    while (end > 0 && ContinuesCharacter(text[end])) --end;
    return text.substr(0, end);
  }
  std::size_t start = text.size() - limit;
  while (start < text.size() && ContinuesCharacter(text[start])) ++start;
  return text.substr(start);
}

std::string TemporaryNameFor(const std::string& target) {
  const std::size_t separator = target.find_last_of(Separators);
  const std::string folder = separator == std::string::npos ? "" : target.substr(0, separator + 1);
  const std::string suffix = std::string(TemporaryNameMarker) + RandomSuffix();
  const std::size_t room = MaxFileNameBytes - 1 - suffix.size();
  return folder + "." + CutAtCharacter(BaseNameOf(target), room, KeptEnd::Start) + suffix;
}

}  // namespace korvane
