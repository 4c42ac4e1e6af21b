// A compiled message catalogue (the .mo file that msgfmt makes from a .po
// file) read in place: the lookup of a translation where the C library has
// no gettext (Windows), and of the Japanese texts that the windows show in
// every locale.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane {

class MessageCatalogue {
 public:
  // Reads the catalogue of `size` bytes at `bytes`, which must outlive it.
  // Bytes that are not a whole little-endian .mo file make an empty
  // catalogue, in which nothing is found.
  MessageCatalogue(const unsigned char* bytes, std::size_t size);

  // The translation of `original`, zero-terminated inside the catalogue's
  // bytes; null when the catalogue has none (or an empty one, which
  // msgfmt leaves out anyway).
  const char* Find(const char* original) const;

  // How many texts the catalogue translates (its header entry included).
  std::uint32_t size() const { return count_; }

 private:
  // The text that the table at `tableOffset` lists at `index`, or null when
  // it lies outside the bytes or is not zero-terminated.
  const char* Entry(std::uint32_t tableOffset, std::uint32_t index, std::uint32_t* length) const;

  const unsigned char* bytes_;
  std::size_t size_;
  std::uint32_t count_ = 0;
  std::uint32_t originals_ = 0;     // offset of the originals' table
  std::uint32_t translations_ = 0;  // offset of the translations' table
};

// The compiled Japanese catalogue's bytes, generated at build time from
// po/ja.po (embed_catalogue.cmake), and the catalogue they make.
extern const unsigned char JapaneseCatalogueBytes[];
extern const std::size_t JapaneseCatalogueSize;
const MessageCatalogue& JapaneseCatalogue();

}  // namespace korvane
