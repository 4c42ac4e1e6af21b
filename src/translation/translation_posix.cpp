// The user's language through the C library's gettext, with the catalogue
// installed beside the program.
#include <libintl.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "translation/translation.h"

namespace korvane {
namespace {

// The catalogue's name: the installed file is
// LOCALEDIR/LANGUAGE/LC_MESSAGES/korvane-converter-cli.mo.
constexpr char TextDomain[] = KORVANE_TEXT_DOMAIN;

// Where the catalogues are: share/locale beside the program's bin folder,
// as the package installs them and the build lays them out, so that an
// installation under any prefix finds its own; the configured folder where
// the program cannot find itself.
std::string CatalogueFolder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return KORVANE_LOCALEDIR;
  const std::string program(path, static_cast<std::size_t>(length));
  const std::size_t slash = program.rfind('/');
  return program.substr(0, slash) + "/../share/locale";
}

}  // namespace

void UseUsersLanguage() {
  const std::string folder = CatalogueFolder();
  ::bindtextdomain(TextDomain, folder.c_str());
  // The program writes UTF-8 whatever the locale's own encoding, as the
  // outcomes' Japanese messages are.
  ::bind_textdomain_codeset(TextDomain, "UTF-8");
}

const char* Translated(const char* english) {
  // The empty text is the key of the catalogue's header, not a translation.
  return *english == '\0' ? english : ::dgettext(TextDomain, english);
}

}  // namespace korvane
