/*
 * Turns what the desktop hands the window, command-line arguments and text/uri-list drops, into
 * local file names. A "file:" URL is cut at "?" or "#", split into host and path, percent-decoded
 * byte by byte and mapped to a local path by the platform's LocalPath. FileFromArguments then
 * makes the name absolute and checks with IsRegularFile that an existing regular file is named,
 * giving a complaint otherwise. Drops pass through UriListEntries, DroppedPaths and
 * OneDroppedFile, which keeps only a single existing regular file. Windows and POSIX differ in
 * what a foreign host means and in how a name is made absolute.
 */
#include "window/handed_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "window/shown_name.h"

#ifdef _WIN32
#include <windows.h>

#include "conversion/windows_text.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvane::window {
namespace {

constexpr std::string_view FileScheme = "file:";

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // The size test comes first, so std::equal never reads past the end of `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// `text` with each "%XX" replaced by the byte it stands for; nothing when an
// escape is broken or stands for NUL.
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // A negative result means the escape is broken or stands for NUL. Adding 2 to `i` skips the
    // two hex digits: in "a%20b" the '%' sits at 1, `i` becomes 3, and the loop's ++i resumes at
    // 'b', giving "a b".
    const int byte = HexEscapedByte(text, i + 1);
    if (byte < 0) return std::nullopt;
    decoded += static_cast<char>(byte);
    i += 2;
  }
  return decoded;
}

#ifdef _WIN32
// "/C:/p" (or "/C|/p", as old programs write it) as "C:/p".
std::string_view WithoutSlashBeforeDrive(std::string_view path) {
  // The size test guarantees that path[2] exists; "//server" stays as it is, since path[1] is no
  // letter.
  const bool drive = path.size() >= 3 && path[0] == '/' &&
                     std::isalpha(static_cast<unsigned char>(path[1])) &&
                     (path[2] == ':' || path[2] == '|');
  return drive ? path.substr(1) : path;
}

// The path of a URL with `host` and the decoded `path`, in Windows' form.
std::optional<std::string> LocalPath(std::string_view host, std::string path) {
  // A foreign host becomes a share: host "server" with "/share/p" gives "//server/share/p", and
  // then "\\server\share\p".
  if (!host.empty() && !EqualIgnoringCase(host, "localhost"))
    path = "//" + std::string(host) + path;
  path = std::string(WithoutSlashBeforeDrive(path));
  // This handles the "C|" form that a drive without the leading slash still carries, e.g. "C|/p"
  // becomes "C:/p".
  if (path.size() >= 2 && path[1] == '|') path[1] = ':';
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// `name` made absolute as the system does it, or nothing.
std::optional<std::string> AbsoluteName(const std::string& name) {
  std::wstring wide;
  std::string absolute;
  if (!WidenExactly(name, &wide) || !NarrowExactly(FullPathOf(wide), &absolute) ||
      absolute.empty()) {
    return std::nullopt;
  }
  return absolute;
}
#else
std::optional<std::string> LocalPath(std::string_view host, std::string path) {
  // On POSIX a host other than localhost names a file on another machine, so the URL yields
  // nothing.
  if (!host.empty() && !EqualIgnoringCase(host, "localhost")) return std::nullopt;
  return path;
}

// The current folder, however long, or nothing.
std::optional<std::string> CurrentFolder() {
  std::string folder(256, '\0');
  // Only ERANGE, a buffer too small, is retried, with the size doubled from 256 to 512 and so on;
  // any other failure gives nothing.
  while (::getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    folder.resize(folder.size() * 2);
  }
  // The buffer is still padded after the terminating NUL that getcwd writes; cutting there leaves
  // the folder alone.
  folder.resize(folder.find('\0'));
  return folder;
}

// `name` joined to the current folder when relative, without the "." and
// empty components that say nothing. ".." stays: through a linked folder it
// leads elsewhere than to the folder written before it.
std::optional<std::string> AbsoluteName(const std::string& name) {
  std::string joined = name;
  // front() needs a non-empty name; FileFromArguments never passes an empty one.
  if (name.front() != '/') {
    const std::optional<std::string> folder = CurrentFolder();
    if (!folder) return std::nullopt;
    joined = *folder + "/" + name;
  }
  std::string absolute;
  std::size_t start = 0;
  while (start < joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string_view component(joined.data() + start, end - start);
    // "/a//./b" yields the components "", "a", "", "." and "b", of which only "a" and "b" are
    // kept, giving "/a/b".
    if (!component.empty() && component != ".") absolute += "/" + std::string(component);
    start = end + 1;
  }
  // A name made only of separators and "." keeps no component, so the result is the root.
  return absolute.empty() ? "/" : absolute;
}
#endif

// Whether `text` starts like a URL of another kind ("https://..."), which
// names no local file.
bool IsOtherUrl(std::string_view text) {
  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(text[0]))) {
    return false;
  }
  return std::all_of(text.begin(), text.begin() + colon, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

std::string Complaint(const std::string& argument, const char* why) {
  return "korvane-converter: \"" + argument + "\" " + why + "; the name boxes stay empty\n";
}

}  // namespace

bool IsFileUrl(std::string_view text) {
  // On text shorter than the scheme, substr gives a shorter view, so the sizes differ and the
  // answer is false.
  return EqualIgnoringCase(text.substr(0, FileScheme.size()), FileScheme);
}

std::optional<std::string> LocalPathOfFileUrl(std::string_view url) {
  if (!IsFileUrl(url)) return std::nullopt;
  std::string_view rest = url.substr(FileScheme.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string_view host;
  if (rest.substr(0, 2) == "//") {
    const std::size_t pathStart = std::min(rest.find('/', 2), rest.size());
    host = rest.substr(2, pathStart - 2);
    rest = rest.substr(pathStart);
  }
  // This refuses "file:" and relative forms such as "file:p".
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  std::optional<std::string> path = PercentDecoded(rest);
  if (!path) return std::nullopt;
  return LocalPath(host, std::move(*path));
}

std::vector<std::string> UriListEntries(std::string_view list) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < list.size()) {
    // A last line without a newline ends at the end of the list.
    std::size_t end = std::min(list.find('\n', start), list.size());
    std::string_view line = list.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() != '#') entries.emplace_back(line);
    start = end + 1;
  }
  return entries;
}

bool CarriesFiles(std::string_view uriList) {
  const std::vector<std::string> entries = UriListEntries(uriList);
  return std::any_of(entries.begin(), entries.end(), IsFileUrl);
}

std::vector<std::optional<std::string>> DroppedPaths(std::string_view uriList) {
  std::vector<std::optional<std::string>> paths;
  for (const std::string& entry : UriListEntries(uriList)) {
    paths.push_back(LocalPathOfFileUrl(entry));
  }
  return paths;
}

std::optional<std::string> OneDroppedFile(const std::vector<std::optional<std::string>>& paths) {
  if (paths.size() != 1 || !paths.front() || !IsRegularFile(*paths.front())) return std::nullopt;
  return paths.front();
}

HandedFile FileFromArguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return {};
  const std::string& argument = arguments.front();
  // The argument counts as a plain path unless it looks like a URL.
  std::optional<std::string> local = argument;
  if (IsFileUrl(argument)) {
    local = LocalPathOfFileUrl(argument);
  } else if (IsOtherUrl(argument)) {
    local = std::nullopt;
  }
  if (!local) return {"", Complaint(argument, "is not a local file")};
  // An empty name, for example from the argument "", is refused here rather than reaching
  // AbsoluteName.
  const std::optional<std::string> absolute = local->empty() ? std::nullopt : AbsoluteName(*local);
  if (!absolute || !IsRegularFile(*absolute)) {
    return {"", Complaint(argument, "is not an existing file")};
  }
  return {*absolute, ""};
}

bool IsRegularFile(const std::string& path) {
#ifdef _WIN32
  std::wstring wide;
  if (!WideFileName(path, &wide)) return false;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  // INVALID_FILE_ATTRIBUTES covers a name that is missing or cannot be queried; folders are
  // excluded.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
#else
  struct stat status;
  // stat follows links; S_ISREG leaves out folders, devices and other special files.
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
#endif
}

}  // namespace korvane::window
