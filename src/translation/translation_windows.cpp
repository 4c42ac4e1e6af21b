// The user's language on Windows, which has no gettext: the catalogue
// compiled into the program, chosen by the user's display language.
#include <windows.h>

#include "translation/translation.h"

namespace korvane {
namespace {

bool UsersLanguageIsJapanese = false;

}  // namespace

void UseUsersLanguage() {
  UsersLanguageIsJapanese = PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_JAPANESE;
}

const char* Translated(const char* english) {
  return UsersLanguageIsJapanese ? InJapanese(english) : english;
}

}  // namespace korvane
