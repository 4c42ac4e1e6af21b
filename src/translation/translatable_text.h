// The mark of a text that the message catalogue translates, for a text that
// is only named where it is written (a table, a constant) and translated
// where it is shown. Header-only, so that the conversion core can mark its
// sentences without depending on how they are translated.
#pragma once

namespace korvane {

// `english` unchanged; the catalogue's extraction collects it.
constexpr const char* TranslatableText(const char* english) { return english; }

// What turns an English text into the text to show: the user's language
// (Translated), Japanese (InJapanese) or English as it is (nullptr).
using TextTranslator = const char* (*)(const char* english);

}  // namespace korvane
