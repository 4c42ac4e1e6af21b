/*
 * Looks English up in the compiled-in Japanese catalogue, and fills in FilledIn's numbered
 * placeholders.
 */
#include "translation/translation.h"

#include <cstddef>
#include <string>

#include "translation/message_catalogue.h"

namespace korvane {

const MessageCatalogue& JapaneseCatalogue() {
  // Built once, on the first call, and kept for the program's life.
  static const MessageCatalogue catalogue(JapaneseCatalogueBytes, JapaneseCatalogueSize);
  return catalogue;
}

const char* InJapanese(const char* english) {
  // The empty text is the key of the catalogue's header, not a translation.
  if (*english == '\0') return english;
  const char* japanese = JapaneseCatalogue().Find(english);
  return japanese != nullptr ? japanese : english;
}

std::string Translated(const std::string& english) { return Translated(english.c_str()); }

std::string FilledIn(const std::string& pattern, std::initializer_list<std::string> values) {
  std::string text;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const std::size_t close = pattern.find('}', i);
    // Only a single digit from 1 up to the number of values, between braces, is replaced. With
    // values {"a", "b"}, "{2} of {1}" gives "b of a", while "{3}", "{0}" and "{10}" stay as they
    // are.
    if (pattern[i] == '{' && close == i + 2 && pattern[i + 1] >= '1' &&
        static_cast<std::size_t>(pattern[i + 1] - '0') <= values.size()) {
      text += values.begin()[pattern[i + 1] - '1'];
      i = close;
    } else {
      text += pattern[i];
    }
  }
  return text;
}

}  // namespace korvane
