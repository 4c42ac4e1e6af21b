// The form definition and the rules that both windows share.
#include "window/form_definition.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "window/conversion_progress.h"

namespace korvane::window {
namespace {

// The panel's tab stops are numbered 0, 1, 2... without gaps and come in
// that order, every control lies inside its parent, and each id finds its
// own control.
TEST(FormControls, TabOrdersAreConsecutiveAndControlsFitTheirParent) {
  const Rect& panel = Control(ControlId::Panel1).rect;
  int panelTabStops = 0;
  for (const FormControl& control : FormControls) {
    SCOPED_TRACE(control.name);
    EXPECT_EQ(&control, &Control(control.id));
    const Rect parent = control.inPanel ? panel : Rect{0, 0, ClientWidth, ClientHeight};
    EXPECT_GE(control.rect.left, 0);
    EXPECT_GE(control.rect.top, 0);
    EXPECT_LE(control.rect.left + control.rect.width, parent.width);
    EXPECT_LE(control.rect.top + control.rect.height, parent.height);
    EXPECT_EQ(control.kind != ControlKind::Label, control.tabOrder != NoTabStop)
        << "labels take no focus";
    if (control.inPanel && control.tabOrder != NoTabStop) ++panelTabStops;
  }
  const std::vector<const FormControl*> tabStops = PanelTabStops();
  ASSERT_EQ(static_cast<std::size_t>(panelTabStops), tabStops.size());
  for (std::size_t i = 0; i < tabStops.size(); ++i) {
    EXPECT_EQ(static_cast<int>(i), tabStops[i]->tabOrder) << tabStops[i]->name;
    EXPECT_TRUE(tabStops[i]->inPanel) << tabStops[i]->name;
  }
  EXPECT_EQ(ControlId::Edit1, tabStops.front()->id) << "the focus starts in Edit1";
}

// Each name box is named by the label above it; nothing else is named by a
// label, and every label names a box.
TEST(FormControls, EachNameBoxIsNamedByTheLabelBeforeIt) {
  const std::pair<ControlId, const char*> named[] = {{ControlId::Edit1, "変換元ファイル"},
                                                     {ControlId::Edit2, "変換後ファイル"}};
  for (const auto& [box, text] : named) {
    const FormControl* label = NamingLabel(Control(box));
    ASSERT_NE(nullptr, label) << Control(box).name;
    EXPECT_STREQ(text, label->text) << Control(box).name;
  }
  int labels = 0;
  int namedBoxes = 0;
  for (const FormControl& control : FormControls) {
    if (control.kind == ControlKind::Label) ++labels;
    if (NamingLabel(control) == nullptr) continue;
    EXPECT_EQ(ControlKind::Edit, control.kind) << control.name;
    ++namedBoxes;
  }
  EXPECT_EQ(labels, namedBoxes);
}

TEST(ApplicationTitle, IsTheExecutableNameCutAtItsFirstDotAndLowerCasedAfterItsFirstLetter) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/korvane-converter", "korvane-converter"},
      {"/opt/Korvane/KORVANE.Converter.bin", "Korvane"},
      {"/tmp/Converter", "Converter"},
      {"relative/ConvTool.exe", "Convtool"},
      {"/x/.hidden", ""},
      {"/opt/変換TOOL", "変換tool"},
#ifdef _WIN32
      {"C:\\Program Files\\Korvane\\KORVANE-CONVERTER.EXE", "Korvane-converter"},
      {"C:KONV.exe", "Konv"},
#endif
  };
  for (const auto& [path, title] : cases) {
    EXPECT_EQ(title, ApplicationTitle(path)) << path;
  }
}

TEST(ErrorBoxText, AppendsAFullStopAfterCharactersAboveIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"Disk full!", "Disk full!"},
      {"Done.", "Done."},
      {"Access violation (x)", "Access violation (x)"},  // ')' is below '.'
      {"no such file", "no such file."},
      {"error 42", "error 42."},
      {"a/", "a/."},
      {"書き込めません。", "書き込めません。."},
  };
  for (const auto& [message, shown] : cases) {
    EXPECT_EQ(shown, ErrorBoxText(message)) << message;
  }
}

TEST(ProgramDirectoryOf, DropsTheTrailingSeparatorButKeepsTheRoot) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/korvane-converter", "/usr/bin"},
      {"/korvane-converter", "/"},
      {"/opt/a b/変換/korvane-converter", "/opt/a b/変換"},
#ifdef _WIN32
      {"C:\\Tools\\korvane-converter.exe", "C:\\Tools"},
      {"C:\\korvane-converter.exe", "C:\\"},  // "C:" would be drive C's current folder
      {"\\\\server\\share\\korvane-converter.exe", "\\\\server\\share"},
#endif
  };
  for (const auto& [path, folder] : cases) {
    EXPECT_EQ(folder, ProgramDirectoryOf(path)) << path;
  }
}

// The bar's position in steps of a thousand, also for files far above 4 GiB,
// where bytes would overflow a 32-bit range or a product in 64 bits.
TEST(ProgressBarPosition, IsTheShareDoneInThousandthsForAnySize) {
  constexpr std::int64_t GiB = std::int64_t{1} << 30;
  constexpr std::int64_t Huge = std::int64_t{1} << 62;
  const struct {
    std::int64_t done;
    std::int64_t total;
    int position;
  } cases[] = {
      {0, 0, 0},        // total not known yet
      {0, 5 * GiB, 0},  // started
      {5 * GiB / 2, 5 * GiB, 500},
      {5 * GiB - 1, 5 * GiB, 999},
      {5 * GiB, 5 * GiB, 1000},  // done
      {Huge / 4, Huge, 250},
      {Huge, Huge, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
    EXPECT_EQ(c.position, ProgressBarPosition(c.done, c.total));
  }
}

}  // namespace
}  // namespace korvane::window
