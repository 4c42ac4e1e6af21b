// The program's texts in the user's language. The English text is the key:
// it is what every language without a catalogue shows. On Linux the C
// library's gettext finds the installed catalogue; on Windows, which has no
// gettext, the same catalogue is compiled into the program and chosen by the
// user's display language.
#pragma once

#include <initializer_list>
#include <string>

#include "translation/translatable_text.h"

namespace korvane {

// Makes Translated follow the user's language. Called once at start, after
// setlocale(LC_ALL, ""), which on Linux chooses the language.
void UseUsersLanguage();

// `english` in the user's language (UTF-8), or `english` itself where the
// catalogue has no translation or the user's language is not one of it.
const char* Translated(const char* english);
std::string Translated(const std::string& english);

// `english` in Japanese whatever the user's language, for the windows,
// whose every text is Japanese; `english` itself where the catalogue has no
// Japanese for it (a system's error text, which is in the user's language).
const char* InJapanese(const char* english);

// `pattern` with each "{1}", "{2}"... replaced by the value of that number,
// so that a translation may put the values in its own order. A number
// without a value, and any other brace, stays as it is.
std::string FilledIn(const std::string& pattern, std::initializer_list<std::string> values);

}  // namespace korvane
