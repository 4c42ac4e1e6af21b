// Files that the desktop hands the window: one named on the command line (a
// file manager's "Open with", Explorer's "Send to", a file dropped onto the
// program's icon) and one dragged onto the window. Plain rules and the file
// system, no toolkit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::window {

// What the command line hands the window.
struct HandedFile {
  // The file's absolute name, as the open dialog would give it (bytes as the
  // file system has them; UTF-8 on Windows); empty when none was handed.
  std::string path;
  // A line for standard error when an argument was given that names no
  // existing regular file; empty otherwise.
  std::string complaint;
};

// The file that the program's arguments (its own name left out) hand the
// window: the first argument, a "file:" URL taken as the local path it
// names, made absolute against the current folder. Further arguments are
// left alone: a file manager starts one window per file.
HandedFile FileFromArguments(const std::vector<std::string>& arguments);

// Whether `text` is a URL of the scheme "file" (in any case).
bool IsFileUrl(std::string_view text);

// The local path that the "file:" URL `url` names, percent-decoded byte by
// byte: "file:///p", "file://localhost/p" and "file:/p" name "/p"; on
// Windows "file:///C:/p" names "C:\p" and "file://server/share/p" the share
// "\\server\share\p". Nothing for another scheme, another host (on POSIX),
// a broken escape or an escaped NUL, which no file name holds.
std::optional<std::string> LocalPathOfFileUrl(std::string_view url);

// The URIs of a text/uri-list: one a line, lines ended by CR LF (or LF
// alone), lines starting with "#" left out as comments.
std::vector<std::string> UriListEntries(std::string_view list);

// Whether a drag's text/uri-list carries files (at least one "file:" URL):
// such drops are the window's; any other drag is the toolkit's as usual.
bool CarriesFiles(std::string_view uriList);

// The one file that a drop hands over: the only one of `paths`, when it
// names an existing regular file. Nothing when several are dropped, or a
// folder, or what is no local file (an empty entry in `paths`).
std::optional<std::string> OneDroppedFile(const std::vector<std::optional<std::string>>& paths);

// The local paths of a text/uri-list's entries, each empty when it is no
// local file.
std::vector<std::optional<std::string>> DroppedPaths(std::string_view uriList);

// Whether `path` names an existing regular file (links followed).
bool IsRegularFile(const std::string& path);

}  // namespace korvane::window
