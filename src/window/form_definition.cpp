/*
 * Describes the main window's form as one fixed table of controls and answers questions about it:
 * a control by its id, the panel's tab order, the label that names an edit box, the edit box under
 * a point, and texts derived from the executable's path. The table's order matters, because a
 * label names the edit box that directly follows it. On POSIX systems it also tells whether a
 * folder holds installed programs, checking both the folder and its resolved form.
 */
#include "window/form_definition.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "conversion/file_names.h"

namespace korvane::window {

// One control a line.
// clang-format off
const std::array<FormControl, 8> FormControls = {{
    {ControlId::Panel1, "Panel1", ControlKind::Panel, "", {0, 0, ClientWidth, ClientHeight}, 0, false},
    {ControlId::Label1, "Label1", ControlKind::Label, "変換元ファイル", {16, 16, 77, 12}, NoTabStop, true},
    {ControlId::Edit1, "Edit1", ControlKind::Edit, "", {16, 32, 273, 20}, 0, true},
    {ControlId::Label2, "Label2", ControlKind::Label, "変換後ファイル", {16, 64, 77, 12}, NoTabStop, true},
    {ControlId::Edit2, "Edit2", ControlKind::Edit, "", {16, 80, 273, 20}, 1, true},
    {ControlId::Button1, "Button1", ControlKind::Button, "参照...", {304, 32, 75, 25}, 2, true},
    {ControlId::Button2, "Button2", ControlKind::Button, "変換実行", {304, 80, 75, 25}, 3, true},
    {ControlId::Button3, "Button3", ControlKind::Button, "終了", {304, 120, 75, 25}, 4, true},
}};
// clang-format on

const FormControl& Control(ControlId id) {
  // A linear search over the eight controls; an id not in the table throws logic_error.
  const auto found = std::find_if(FormControls.begin(), FormControls.end(),
                                  [id](const FormControl& control) { return control.id == id; });
  if (found == FormControls.end()) throw std::logic_error("a control id without a control");
  return *found;
}

std::vector<const FormControl*> PanelTabStops() {
  std::vector<const FormControl*> stops;
  for (const FormControl& control : FormControls) {
    if (control.inPanel && control.tabOrder != NoTabStop) stops.push_back(&control);
  }
  // Labels and the panel itself drop out, so the order is Edit1, Edit2, Button1, Button2, Button3,
  // following their tab orders 0 to 4.
  std::sort(stops.begin(), stops.end(),
            [](const FormControl* a, const FormControl* b) { return a->tabOrder < b->tabOrder; });
  return stops;
}

const FormControl* NamingLabel(const FormControl& box) {
  if (box.kind != ControlKind::Edit) return nullptr;
  // The control is found by address, so `box` must be an element of FormControls itself; a copy
  // gives null.
  const auto found = std::find_if(FormControls.begin(), FormControls.end(),
                                  [&](const FormControl& control) { return &control == &box; });
  if (found == FormControls.begin() || found == FormControls.end()) return nullptr;
  const FormControl& before = *(found - 1);
  // Edit2 gives Label2, the row before it, since that row is a label in the same panel.
  return before.kind == ControlKind::Label && before.inPanel == box.inPanel ? &before : nullptr;
}

const FormControl* NameBoxAt(int x, int y) {
  const Rect& panel = Control(ControlId::Panel1).rect;
  for (const FormControl& control : FormControls) {
    if (control.kind != ControlKind::Edit) continue;
    // The rectangles of panel controls are relative to Panel1, so its origin is added. The ranges
    // are half-open: Edit1 covers x 16 to 288 and y 32 to 51.
    const int left = control.rect.left + (control.inPanel ? panel.left : 0);
    const int top = control.rect.top + (control.inPanel ? panel.top : 0);
    if (x >= left && x < left + control.rect.width && y >= top && y < top + control.rect.height) {
      return &control;
    }
  }
  return nullptr;
}

std::string ApplicationTitle(const std::string& executablePath) {
  const std::string fileName = BaseNameOf(executablePath);
  // With no dot the whole name stays; only ASCII capitals after the first byte are lowered, so
  // "KORVANE.EXE" gives "Korvane".
  std::string title = fileName.substr(0, fileName.find('.'));
  for (std::size_t i = 1; i < title.size(); ++i) {
    if (title[i] >= 'A' && title[i] <= 'Z') title[i] = static_cast<char>(title[i] - 'A' + 'a');
  }
  return title;
}

std::string ErrorBoxText(const std::string& message) {
  // The last byte of a multi-byte UTF-8 character is above 0x7F, so it
  // compares as the character does: greater than ".".
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
  return message;
}

std::string ProgramDirectoryOf(const std::string& executablePath) {
  return DirectoryOf(executablePath);
}

#ifdef _WIN32
// On Windows no folder counts as one.
bool IsInstalledProgramsFolder(const std::string&, const std::string&) { return false; }
#else
namespace {

// `folder` with its links resolved, or "" when it cannot be.
std::string Resolved(const std::string& folder) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr),
                                                             &std::free);
  // realpath allocates the result with malloc, which the deleter frees.
  return resolved ? std::string(resolved.get()) : std::string();
}

// "/opt/NAME/bin", where packages outside the distribution put programs.
bool IsOptProgramsFolder(const std::string& folder) {
  constexpr std::string_view opt = "/opt/";
  constexpr std::string_view bin = "/bin";
  if (folder.size() <= opt.size() + bin.size() || folder.compare(0, opt.size(), opt) != 0 ||
      folder.compare(folder.size() - bin.size(), bin.size(), bin) != 0) {
    return false;
  }
  // The first slash after "/opt/" must be the one before "bin": "/opt/korvane/bin" passes,
  // "/opt/a/b/bin" fails, and "/opt/bin" is too short.
  return folder.find('/', opt.size()) == folder.size() - bin.size();
}

bool IsSystemProgramsFolder(const std::string& folder) {
  static const char* const Folders[] = {
      "/bin",       "/sbin",          "/usr/bin",        "/usr/sbin",
      "/usr/games", "/usr/local/bin", "/usr/local/sbin", "/usr/local/games"};
  // Only exact matches count, so "/usr/bin/" can match only through its resolved spelling.
  return std::any_of(std::begin(Folders), std::end(Folders),
                     [&](const char* system) { return folder == system; }) ||
         IsOptProgramsFolder(folder);
}

}  // namespace

bool IsInstalledProgramsFolder(const std::string& folder, const std::string& installedFolder) {
  const std::string resolvedInstalled = Resolved(installedFolder);
  for (const std::string& spelling : {folder, Resolved(folder)}) {
    // A folder that could not be resolved gives "", which is skipped so that it cannot equal an
    // installed folder that also failed to resolve.
    if (spelling.empty()) continue;
    if (IsSystemProgramsFolder(spelling) || spelling == installedFolder ||
        spelling == resolvedInstalled) {
      return true;
    }
  }
  return false;
}
#endif

}  // namespace korvane::window
