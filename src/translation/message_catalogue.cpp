#include "translation/message_catalogue.h"

#include <cstring>

namespace korvane {
namespace {

// The .mo file's header: its magic number as a little-endian file starts,
// and the offsets of its fields.
constexpr std::uint32_t LittleEndianMagic = 0x950412de;
constexpr std::size_t CountField = 8;
constexpr std::size_t OriginalsField = 12;
constexpr std::size_t TranslationsField = 16;
constexpr std::size_t HeaderFields = 20;
// Each table entry: the text's length, then its offset.
constexpr std::size_t TableEntrySize = 8;

std::uint32_t LoadWord(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Whether `count` entries from `offset` lie inside `size` bytes, counted
// without wrapping round.
bool TableFits(std::uint32_t offset, std::uint32_t count, std::size_t size) {
  return offset <= size && (size - offset) / TableEntrySize >= count;
}

}  // namespace

MessageCatalogue::MessageCatalogue(const unsigned char* bytes, std::size_t size)
    : bytes_(bytes), size_(size) {
  if (size < HeaderFields || LoadWord(bytes) != LittleEndianMagic) return;
  const std::uint32_t count = LoadWord(bytes + CountField);
  const std::uint32_t originals = LoadWord(bytes + OriginalsField);
  const std::uint32_t translations = LoadWord(bytes + TranslationsField);
  if (!TableFits(originals, count, size) || !TableFits(translations, count, size)) return;
  count_ = count;
  originals_ = originals;
  translations_ = translations;
}

const char* MessageCatalogue::Entry(std::uint32_t tableOffset, std::uint32_t index,
                                    std::uint32_t* length) const {
  const unsigned char* entry = bytes_ + tableOffset + std::size_t{index} * TableEntrySize;
  *length = LoadWord(entry);
  const std::uint32_t offset = LoadWord(entry + 4);
  // The text and the zero that msgfmt writes after it.
  if (offset > size_ || size_ - offset <= *length || bytes_[offset + *length] != 0) return nullptr;
  return reinterpret_cast<const char*>(bytes_ + offset);
}

const char* MessageCatalogue::Find(const char* original) const {
  // msgfmt sorts the originals by their bytes: a binary search finds one.
  std::uint32_t low = 0;
  std::uint32_t high = count_;
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    std::uint32_t length = 0;
    const char* candidate = Entry(originals_, middle, &length);
    if (candidate == nullptr) return nullptr;
    const int order = std::strcmp(candidate, original);
    if (order < 0) {
      low = middle + 1;
    } else if (order > 0) {
      high = middle;
    } else {
      const char* translation = Entry(translations_, middle, &length);
      return translation != nullptr && length > 0 ? translation : nullptr;
    }
  }
  return nullptr;
}

}  // namespace korvane
