// What both converter windows share: the form's controls and their layout,
// the fonts, the open dialog's settings, the application title, the error
// box's text and the program folder. Plain data and rules, no toolkit.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace korvane::window {

enum class ControlKind { Panel, Label, Edit, Button };

// A rectangle in pixels at 96 dpi, relative to the control's parent.
struct Rect {
  int left;
  int top;
  int width;
  int height;
};

// Controls that the keyboard never visits.
constexpr int NoTabStop = -1;

// Each control of the form, as the windows' code refers to it.
enum class ControlId { Panel1, Label1, Edit1, Label2, Edit2, Button1, Button2, Button3 };

// One control of the form. Texts are UTF-8; the name is the object name that
// screen readers and test tools see.
struct FormControl {
  ControlId id;
  const char* name;
  ControlKind kind;
  const char* text;
  Rect rect;
  int tabOrder;  // among the controls of the same parent, or NoTabStop
  bool inPanel;  // a child of Panel1; otherwise a child of the form
};

// Every control of the form, parents before their children.
extern const std::array<FormControl, 8> FormControls;

// The control `id` of FormControls.
const FormControl& Control(ControlId id);

// The panel's controls that the keyboard visits, in the order of Tab.
std::vector<const FormControl*> PanelTabStops();

// The label that names the name box `box` for the keyboard and for screen
// readers: the label standing immediately before it in FormControls. Null
// when none does, or when `box` is no name box. Both windows place each such
// label immediately before its box in their own order of controls.
const FormControl* NamingLabel(const FormControl& box);

// The name box under the point (x, y) of the form's client area at 96 dpi,
// or null: a file dropped there fills that box alone, one dropped elsewhere
// both.
const FormControl* NameBoxAt(int x, int y);

// The form's client area at 96 dpi.
constexpr int ClientWidth = 395;
constexpr int ClientHeight = 160;

// The font of every control: its name (UTF-8) and its height in pixels at
// 96 dpi (negative: the height of the characters, without leading).
constexpr char FontName[] = "ＭＳ Ｐゴシック";
constexpr int FontHeight = -12;

// One entry of the open dialog's list of file types.
struct FileFilter {
  const char* description;
  const char* pattern;
};

// The open dialog's file types, the first one chosen, and the extension added
// to a typed name that does not exist as it stands.
constexpr std::array<FileFilter, 2> OpenDialogFilters = {{
    {"データファイル(*.mdt)", "*.mdt"},
    {"すべてのファイル(*.*)", "*.*"},
}};
constexpr char OpenDialogDefaultExtension[] = "mdt";

// The application title derived from the executable's path: its file name,
// cut at the first ".", with ASCII letters lower-cased after the first
// character.
std::string ApplicationTitle(const std::string& executablePath);

// The text of the error box for an error's message: "." is appended when the
// message is not empty and its last character compares greater than ".".
std::string ErrorBoxText(const std::string& message);

// The program folder of the executable at `executablePath`: its folder
// without the trailing separator, except for a root, which keeps it ("/",
// and on Windows "C:\" rather than "C:", which names drive C's current
// folder).
std::string ProgramDirectoryOf(const std::string& executablePath);

// Whether `folder` is where installed programs live rather than a folder of
// the program's own: `installedFolder` (where this build installs its
// programs), a system folder of programs (/usr/bin, /usr/local/bin, /bin,
// their sbin and games beside them, /opt/NAME/bin), or one of these reached
// through a link. Such a folder holds no data files, and whoever may write
// there (root) should not be offered it for them. On Windows a program is
// unpacked, not installed: always false.
bool IsInstalledProgramsFolder(const std::string& folder, const std::string& installedFolder);

}  // namespace korvane::window
