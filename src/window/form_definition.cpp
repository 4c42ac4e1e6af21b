#include "window/form_definition.h"

#include <algorithm>
#include <stdexcept>

#include "conversion/file_names.h"

namespace korvane::window {

const std::array<FormControl, 8> FormControls = {{
    {"Panel1", ControlKind::Panel, "", {0, 0, ClientWidth, ClientHeight}, 0, false},
    {"Label1", ControlKind::Label, "変換元ファイル", {16, 16, 77, 12}, NoTabStop, true},
    {"Edit1", ControlKind::Edit, "", {16, 32, 273, 20}, 0, true},
    {"Label2", ControlKind::Label, "変換後ファイル", {16, 64, 77, 12}, NoTabStop, true},
    {"Edit2", ControlKind::Edit, "", {16, 80, 273, 20}, 1, true},
    {"Button1", ControlKind::Button, "参照...", {304, 32, 75, 25}, 2, true},
    {"Button2", ControlKind::Button, "変換実行", {304, 80, 75, 25}, 3, true},
    {"Button3", ControlKind::Button, "終了", {304, 120, 75, 25}, 4, true},
}};

const FormControl& Control(std::string_view name) {
  const auto found = std::find_if(FormControls.begin(), FormControls.end(),
                                  [&](const FormControl& control) { return name == control.name; });
  if (found == FormControls.end()) throw std::logic_error("no such control");
  return *found;
}

const FormControl* NamingLabel(const FormControl& box) {
  if (box.kind != ControlKind::Edit) return nullptr;
  const auto found = std::find_if(FormControls.begin(), FormControls.end(),
                                  [&](const FormControl& control) { return &control == &box; });
  if (found == FormControls.begin() || found == FormControls.end()) return nullptr;
  const FormControl& before = *(found - 1);
  return before.kind == ControlKind::Label && before.inPanel == box.inPanel ? &before : nullptr;
}

std::string ApplicationTitle(const std::string& executablePath) {
  const std::string fileName = BaseNameOf(executablePath);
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

}  // namespace korvane::window
