// The converter window driven headless: its layout, browsing, converting and
// dropping a file, each outcome's message box, and the error box.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "Unit1.h"
#include "conversion/data_file_format.h"
#include "modal.h"
#include "startup.h"
#include "support/test_files.h"
#include "window/conversion_cases.h"
#include "window/form_definition.h"

extern bool JapaneseTranslationLoaded;

namespace korvane {
namespace {

using test::BetaFile;
using test::ExpectedReleaseFile;
using test::ReadFile;
using test::TempFolder;
using test::WithModalDialogs;
using test::WriteFile;

const QString Caption = QStringLiteral("コルヴァネβ版ファイル変換");

// A shown, active converter window.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.show();
    form_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
  }

  QString InFolder(const char* name) const { return QString::fromStdString(folder_ / name); }

  TForm1 form_;
  TempFolder folder_;
};

TEST_F(WindowTest, LaysOutTheControlsOfTheFormDefinition) {
  EXPECT_EQ(Caption, form_.windowTitle());
  EXPECT_EQ(QSize(window::ClientWidth, window::ClientHeight), form_.size());
  EXPECT_EQ(form_.minimumSize(), form_.maximumSize()) << "the window must not be resizable";
  const Qt::WindowFlags flags = form_.windowFlags();
  EXPECT_EQ(Qt::Dialog, flags & Qt::WindowType_Mask);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(form_.screen()->availableGeometry().center(), form_.frameGeometry().center());

  const auto text = [](QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<QPushButton*>(widget)) return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
    return QString();
  };
  const auto isOfKind = [](QWidget* widget, window::ControlKind kind) {
    switch (kind) {
      case window::ControlKind::Panel:
        return widget->metaObject() == &QFrame::staticMetaObject;
      case window::ControlKind::Label:
        return qobject_cast<QLabel*>(widget) != nullptr;
      case window::ControlKind::Edit:
        return qobject_cast<QLineEdit*>(widget) != nullptr;
      case window::ControlKind::Button:
        return qobject_cast<QPushButton*>(widget) != nullptr;
    }
    return false;
  };
  for (const window::FormControl& control : window::FormControls) {
    SCOPED_TRACE(control.name);
    const QList<QWidget*> found = form_.findChildren<QWidget*>(control.name);
    ASSERT_EQ(1, found.size());
    QWidget* widget = found.front();
    EXPECT_TRUE(isOfKind(widget, control.kind));
    const window::Rect& rect = control.rect;
    EXPECT_EQ(QRect(rect.left, rect.top, rect.width, rect.height), widget->geometry());
    EXPECT_EQ(QString::fromUtf8(control.text), text(widget));
    const QObject* parent = control.inPanel ? form_.Panel1 : static_cast<QObject*>(&form_);
    EXPECT_EQ(parent, widget->parent());
  }
  EXPECT_EQ(QFrame::Sunken, form_.Panel1->frameShadow());
  for (QPushButton* button : {form_.Button1, form_.Button2, form_.Button3}) {
    EXPECT_FALSE(button->autoDefault() || button->isDefault()) << "no default button";
  }

  // The focus starts in Edit1 and Tab visits the rest in order.
  EXPECT_EQ(form_.Edit1, QApplication::focusWidget());
  QWidget* expectedOrder[] = {form_.Edit2, form_.Button1, form_.Button2, form_.Button3,
                              form_.Edit1};
  for (QWidget* expected : expectedOrder) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(expected, QApplication::focusWidget());
  }
}

// Without the Japanese font or Qt's Japanese texts the window would show
// empty boxes or English; both must be there.
TEST_F(WindowTest, SpeaksJapaneseInAJapaneseFont) {
  const QFontInfo font(form_.Label1->font());
  EXPECT_TRUE(font.family() == "IPAPGothic" || font.family() == "MS PGothic")
      << font.family().toStdString();
  EXPECT_EQ(12, font.pixelSize());
  const QFontMetrics metrics(form_.Label1->font());
  const QString shown = Caption + "変換元ファイル変換後ファイル参照...変換実行終了" +
                        "変換前後のファイル名が同じため、できません。読み込みが違います。データ部書"
                        "に失敗しました。完了すべて";
  for (const char32_t character : shown.toUcs4()) {
    EXPECT_TRUE(metrics.inFontUcs4(character)) << "missing glyph U+" << std::hex << character;
  }
  EXPECT_TRUE(JapaneseTranslationLoaded);
  EXPECT_EQ("キャンセル", QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString());
  EXPECT_EQ("開く", QCoreApplication::translate("QFileDialog", "Open").toStdString());
}

TEST_F(WindowTest, ActivationRecordsTheProgramFolderAndBuildsTheHeaderTemplate) {
  std::memset(ReleaseHeader, 0xAB, HeaderSize);
  ProgramDirectory.clear();
  TForm1 another;
  another.show();
  another.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&another));

  EXPECT_EQ(QCoreApplication::applicationDirPath(), ProgramDirectory);
  EXPECT_EQ(test::ExpectedReleaseHeader(0),
            std::string(reinterpret_cast<const char*>(ReleaseHeader), HeaderSize));
}

// Goes to `folder` in the open dialog and, once `listed` shows there, types
// `name` and presses Open.
void TypeNameAndOpen(QFileDialog* dialog, const QString& folder, const QString& name,
                     const QString& listed) {
  dialog->setDirectory(folder);
  auto* model = dialog->findChild<QFileSystemModel*>();
  auto* nameBox = dialog->findChild<QLineEdit*>("fileNameEdit");
  auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
  ASSERT_TRUE(model != nullptr && nameBox != nullptr && buttons != nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return model->index(folder + "/" + listed).isValid(); }, 5000));
  nameBox->clear();
  QTest::keyClicks(nameBox, name);
  QPushButton* open = buttons->button(QDialogButtonBox::Open);
  EXPECT_TRUE(open->isEnabled());
  open->click();
}

// Reads the open dialog's settings back and checks that it starts in
// `start`, then types `name` in `folder` and presses Open, or cancels when
// `name` is empty. `listed` is a file the dialog must have listed before the
// user types.
void CheckAndAnswerOpenDialog(QWidget* modal, const QString& start, const QString& folder,
                              const QString& name, const QString& listed, bool allFiles) {
  auto* dialog = qobject_cast<QFileDialog*>(modal);
  ASSERT_NE(nullptr, dialog);
  EXPECT_EQ(QFileDialog::ExistingFile, dialog->fileMode());
  EXPECT_EQ(QFileDialog::AcceptOpen, dialog->acceptMode());
  EXPECT_EQ("mdt", dialog->defaultSuffix());
  EXPECT_EQ(QStringList({"データファイル(*.mdt)", "すべてのファイル(*.*)"}), dialog->nameFilters());
  EXPECT_EQ("データファイル(*.mdt)", dialog->selectedNameFilter());
  EXPECT_EQ(start, dialog->directory().absolutePath());
  auto* nameBox = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(nullptr, nameBox);
  EXPECT_EQ("", nameBox->text());

  if (name.isEmpty()) {
    dialog->reject();
    return;
  }
  if (allFiles) {
    // As the user picks the second entry of the file-type list.
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(nullptr, types);
    types->setCurrentIndex(1);
    emit types->activated(1);
    emit types->textActivated(types->currentText());
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(nullptr, model);
    EXPECT_EQ(QStringList{"*"}, model->nameFilters());
  }
  TypeNameAndOpen(dialog, folder, name, listed);
}

TEST_F(WindowTest, BrowseFillsBothBoxesOrChangesNothingWhenCancelled) {
  WriteFile(folder_ / "save.mdt", BetaFile(1, 1));
  WriteFile(folder_ / "README", "no dot in this name");
  const QString folder = QString::fromStdString(folder_.path());
  form_.Edit1->setText("keep source");
  form_.Edit2->setText("keep destination");

  const auto browse = [&](const QString& start, const QString& typed, const QString& picked,
                          bool allFiles) {
    return WithModalDialogs([&] { form_.Button1->click(); },
                            [&](QWidget* modal) {
                              CheckAndAnswerOpenDialog(modal, start, folder, typed, picked,
                                                       allFiles);
                            });
  };

  // The test program's folder is writable: the first browse starts there.
  form_.Edit1->setFocus();
  EXPECT_EQ(1, browse(ProgramDirectory, "", "", false));
  EXPECT_EQ("keep source", form_.Edit1->text());
  EXPECT_EQ("keep destination", form_.Edit2->text());
  EXPECT_EQ(form_.Button1, form_.focusWidget()) << "the focus is back on 参照...";
  EXPECT_EQ("", form_.Button1->accessibleDescription());

  // The default extension completes a typed name that does not exist as it
  // stands, and only such a name. A cancelled browse chose no folder.
  struct Pick {
    QString start;
    QString typed;
    QString picked;
    bool allFiles;
  };
  for (const Pick& pick :
       {Pick{ProgramDirectory, "save.mdt", "save.mdt", false},
        Pick{folder, "save", "save.mdt", false}, Pick{folder, "README", "README", true}}) {
    SCOPED_TRACE(pick.typed.toStdString());
    EXPECT_EQ(1, browse(pick.start, pick.typed, pick.picked, pick.allFiles));
    const QString path = folder + "/" + pick.picked;
    EXPECT_EQ(path, form_.Edit1->text());
    EXPECT_EQ(path, form_.Edit2->text());
    // Screen readers hear what the boxes hold as the focus returns to 参照...
    EXPECT_EQ(form_.Button1, form_.focusWidget());
    EXPECT_EQ("変換元ファイル: " + path + "、変換後ファイル: " + path,
              form_.Button1->accessibleDescription());
  }
  QTest::keyClicks(form_.Edit2, "x");
  EXPECT_EQ("", form_.Button1->accessibleDescription()) << "told only until a box is edited";
}

// Where a browse starts, and how the dialog answers: `answer` gets the
// dialog once it shows and must close it.
QString BrowseStart(TForm1& form, const std::function<void(QFileDialog*)>& answer) {
  QString start;
  const int dialogs = WithModalDialogs([&] { form.Button1->click(); },
                                       [&](QWidget* modal) {
                                         auto* dialog = qobject_cast<QFileDialog*>(modal);
                                         ASSERT_NE(nullptr, dialog);
                                         start = dialog->directory().absolutePath();
                                         answer(dialog);
                                       });
  EXPECT_EQ(1, dialogs);
  return start;
}

// The first browse of a run starts in the program's folder when it is a
// folder of its own and in the home folder when it is where installed
// programs live, whoever may write there; later ones in the folder of the
// file chosen last, while it exists, and by the first rule again once it is
// gone.
TEST_F(WindowTest, BrowseStartsInTheProgramFolderOrHomeThenWhereTheLastFileWas) {
  const QString dataFolder = InFolder("data");
  const auto reject = [](QFileDialog* dialog) { dialog->reject(); };
  const auto chooseSave = [&](QFileDialog* dialog) {
    TypeNameAndOpen(dialog, dataFolder, "save.mdt", "save.mdt");
  };

  struct Case {
    const char* what;
    std::string program;
    QString firstStart;
  };
  const Case cases[] = {
      {"a program folder of its own", folder_.path(), QString::fromStdString(folder_.path())},
      {"a program folder that is gone", folder_ / "gone", QDir::homePath()},
      {"the system's folder of programs", "/usr/bin", QDir::homePath()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TForm1 form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ProgramDirectory = QString::fromStdString(c.program);
    std::filesystem::create_directory(folder_ / "data");
    WriteFile(folder_ / "data/save.mdt", BetaFile(1, 1));

    EXPECT_EQ(c.firstStart, BrowseStart(form, reject));
    EXPECT_EQ(c.firstStart, BrowseStart(form, chooseSave)) << "nothing chosen yet";
    EXPECT_EQ(dataFolder, BrowseStart(form, reject));
    EXPECT_EQ(dataFolder, BrowseStart(form, reject)) << "a cancelled browse chose nothing";
    std::filesystem::remove_all(folder_ / "data");
    EXPECT_EQ(c.firstStart, BrowseStart(form, reject)) << "the last folder is gone";
  }
  ProgramDirectory = QCoreApplication::applicationDirPath();
}

// A file handed over on the command line is as if chosen in the dialog:
// both boxes hold it, and the next browse starts in its folder.
TEST_F(WindowTest, AHandedFileIsAsIfChosenInTheDialog) {
  std::filesystem::create_directory(folder_ / "data");
  WriteFile(folder_ / "data/save.mdt", BetaFile(1, 1));
  form_.OpenHandedFile(folder_ / "data/save.mdt");
  EXPECT_EQ(InFolder("data/save.mdt"), form_.Edit1->text());
  EXPECT_EQ(InFolder("data/save.mdt"), form_.Edit2->text());
  EXPECT_EQ(InFolder("data"), BrowseStart(form_, [](QFileDialog* dialog) { dialog->reject(); }));
}

// Records whether a popup still held the keyboard when the watched widget
// was hidden.
class PopupAtHide : public QObject {
 public:
  bool popupOpen = false;
  bool hidden = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
      hidden = true;
      popupOpen = QApplication::activePopupWidget() != nullptr;
    }
    return false;
  }
};

// A keyboard user types a name, the completion list opens, and Return in it
// confirms the name: the list lets go of the keyboard before the dialog
// goes, so the keys typed next reach the window.
TEST_F(WindowTest, ReturnInTheNameCompletionLeavesNoListHoldingTheKeyboard) {
  WriteFile(folder_ / "save.mdt", BetaFile(1, 1));
  const QString folder = QString::fromStdString(folder_.path());
  PopupAtHide watch;
  BrowseStart(form_, [&](QFileDialog* dialog) {
    dialog->installEventFilter(&watch);
    dialog->setDirectory(folder);
    auto* model = dialog->findChild<QFileSystemModel*>();
    auto* nameBox = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(model != nullptr && nameBox != nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model->index(folder + "/save.mdt").isValid(); }, 5000));
    // The name as typed, with its completion list open.
    nameBox->setText(QStringLiteral("save.mdt"));
    QCompleter* completion = nameBox->completer();
    ASSERT_NE(nullptr, completion);
    completion->setCompletionPrefix(nameBox->text());
    completion->complete();
    QWidget* list = QApplication::activePopupWidget();
    ASSERT_NE(nullptr, list) << "the completion list did not open";
    QTest::keyClick(list, Qt::Key_Return);
  });
  EXPECT_TRUE(watch.hidden);
  EXPECT_FALSE(watch.popupOpen) << "the completion list still held the keyboard";
  EXPECT_EQ(folder + "/save.mdt", form_.Edit1->text());
  EXPECT_EQ(nullptr, QApplication::activePopupWidget());
}

// The dialog can be resized and starts wide enough for the name, size, type
// and date of a listed data file and folder to show whole, inside the screen.
TEST_F(WindowTest, OpenDialogIsResizableAndShowsItsColumnsWhole) {
  WriteFile(folder_ / "save.mdt", BetaFile(1, 1));
  std::filesystem::create_directory(folder_ / "folder");
  ProgramDirectory = QString::fromStdString(folder_.path());
  const auto check = [&](QFileDialog* dialog) {
    EXPECT_TRUE(dialog->isSizeGripEnabled());
    EXPECT_NE(dialog->minimumSize(), dialog->maximumSize()) << "the dialog must be resizable";
    EXPECT_TRUE(dialog->screen()->availableGeometry().contains(dialog->frameGeometry()));
    auto* model = dialog->findChild<QFileSystemModel*>();
    auto* list = dialog->findChild<QTreeView*>("treeView");
    ASSERT_TRUE(model != nullptr && list != nullptr);
    EXPECT_TRUE(list->isVisible()) << "the detailed list shows";
    const QString folder = QString::fromStdString(folder_.path());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return model->index(folder + "/save.mdt").isValid() &&
                 model->index(folder + "/folder").isValid() &&
                 !model->index(folder + "/save.mdt", 3).data().toString().isEmpty();
        },
        5000));
    QHeaderView* header = list->header();
    for (int column = 0; column < 4; ++column) {
      SCOPED_TRACE(model->index(folder + "/save.mdt", column).data().toString().toStdString());
      EXPECT_FALSE(header->isSectionHidden(column));
      EXPECT_LE(static_cast<QAbstractItemView*>(list)->sizeHintForColumn(column),
                header->sectionSize(column));
      EXPECT_LE(header->sectionSizeHint(column), header->sectionSize(column));
      EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column),
                list->viewport()->width())
          << "the column ends inside the list";
    }
    const QSize wider = dialog->size() + QSize(60, 40);
    dialog->resize(wider);
    EXPECT_EQ(wider, dialog->size());
    dialog->reject();
  };
  BrowseStart(form_, check);
  ProgramDirectory = QCoreApplication::applicationDirPath();
}

// Each click shows exactly one message box: the outcome's text, the caption,
// its icon and a single OK button.
TEST_F(WindowTest, ConvertShowsTheOutcomeInOneMessageBox) {
  WriteFile(folder_ / "in.mdt", BetaFile(2, 2));
  WriteFile(folder_ / "wrong.mdt", BetaFile(3, 2));
  WriteFile(folder_ / "converted.mdt", ExpectedReleaseFile(1));
  for (const test::ConversionCase& c : test::ConversionCases) {
    SCOPED_TRACE(std::string(c.source) + " -> " + c.destination);
    const bool success = c.icon == test::BoxIcon::Information;
    const QMessageBox::Icon icon = success ? QMessageBox::Information : QMessageBox::Warning;
    form_.Edit1->setText(*c.source != '\0' ? InFolder(c.source) : QString());
    form_.Edit2->setText(*c.destination != '\0' ? InFolder(c.destination) : QString());
    const int boxes = WithModalDialogs(
        [&] { form_.Button2->click(); },
        [&](QWidget* modal) {
          auto* box = qobject_cast<QMessageBox*>(modal);
          ASSERT_NE(nullptr, box);
          EXPECT_EQ(QString::fromUtf8(c.text), box->text());
          const std::string cause = box->informativeText().toStdString();
          EXPECT_TRUE(test::IsExpectedCause(c, cause)) << cause;
          EXPECT_EQ(Caption, box->windowTitle());
          EXPECT_EQ(icon, box->icon());
          EXPECT_EQ(success ? "情報" : "警告", box->accessibleDescription().toStdString());
          EXPECT_EQ(QMessageBox::Ok, box->standardButtons());
          EXPECT_EQ(1, box->buttons().size());
          box->button(QMessageBox::Ok)->click();
        });
    EXPECT_EQ(1, boxes);
    EXPECT_EQ(nullptr, QApplication::overrideCursor()) << "the wait cursor must be gone";
  }
  EXPECT_EQ(ExpectedReleaseFile(2), ReadFile(folder_ / "out.mdt"));
  EXPECT_FALSE(test::Exists(folder_ / "out2.mdt"));
}

// Sends `widget` a drag of `data` that enters at `point` and drops there;
// returns whether the drop was taken.
bool DragAndDrop(QWidget* widget, QMimeData& data, QPoint point) {
  QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &drop);
  return drop.isAccepted();
}

// A file dropped onto a name box fills that box, replacing its text; one
// dropped anywhere else fills both. Several files, a folder, a file that is
// not there or a remote one fill nothing.
TEST_F(WindowTest, ADroppedFileFillsTheBoxItLandsOnOrBoth) {
  WriteFile(folder_ / "dropped.mdt", BetaFile(1, 1));
  const QUrl file = QUrl::fromLocalFile(InFolder("dropped.mdt"));
  const QString path = file.toLocalFile();
  const struct {
    const char* what;
    QList<QUrl> urls;
    QWidget* target;
    QString edit1;
    QString edit2;
  } cases[] = {
      {"onto the source box", {file}, form_.Edit1, path, "before"},
      {"onto the destination box", {file}, form_.Edit2, "before", path},
      {"onto the form", {file}, &form_, path, path},
      {"two files",
       {file, QUrl::fromLocalFile(InFolder("other.mdt"))},
       form_.Edit1,
       "before",
       "before"},
      {"a folder",
       {QUrl::fromLocalFile(QString::fromStdString(folder_.path()))},
       form_.Edit2,
       "before",
       "before"},
      {"a missing file",
       {QUrl::fromLocalFile(InFolder("missing.mdt"))},
       &form_,
       "before",
       "before"},
      {"a remote file", {QUrl("https://example.invalid/a.mdt")}, &form_, "before", "before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    form_.Edit1->setText("before");
    form_.Edit2->setText("before");
    QMimeData data;
    data.setUrls(c.urls);
    data.setText(c.urls.front().toString());  // as file managers offer it too
    EXPECT_EQ(c.edit1 != "before" || c.edit2 != "before",
              DragAndDrop(c.target, data, QPoint(5, 5)));
    EXPECT_EQ(c.edit1, form_.Edit1->text());
    EXPECT_EQ(c.edit2, form_.Edit2->text());
  }
}

// Dragging text between the boxes is the boxes' own, as before.
TEST_F(WindowTest, DraggedTextIsInsertedAsUsual) {
  form_.Edit1->setText("name.mdt");
  QMimeData data;
  data.setText("-new");
  // At the box's left end: in front of the text there.
  EXPECT_TRUE(DragAndDrop(form_.Edit1, data, QPoint(2, form_.Edit1->height() / 2)));
  EXPECT_EQ("-newname.mdt", form_.Edit1->text());
}

// A file whose name is not UTF-8 (Shift-JIS, as unpacked from a Windows
// archive) fills the boxes in a form that leads back to its very bytes, from
// a drop as from the command line, and converts into a name edited in that
// form.
TEST_F(WindowTest, AShiftJisNamedFileConvertsFromADropOrTheCommandLine) {
  const std::string shiftJis = "\x82\xA0\x82\xA2\x82\xA4";  // あいう
  const std::string source = folder_ / (shiftJis + ".mdt");
  const std::string destination = folder_ / (shiftJis + "-out.mdt");
  WriteFile(source, BetaFile(2, 2));
  const QString shown = QString::fromStdString(folder_.path()) + "/\\x82\\xA0\\x82\\xA2\\x82\\xA4";
  const auto convertIntoOut = [&] {
    ASSERT_EQ(shown + ".mdt", form_.Edit1->text());
    ASSERT_EQ(shown + ".mdt", form_.Edit2->text());
    form_.Edit2->setText(shown + "-out.mdt");  // edited as a person would
    WithModalDialogs([&] { form_.Button2->click(); },
                     [](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->accept(); });
    EXPECT_EQ(ExpectedReleaseFile(2), ReadFile(destination));
    std::filesystem::remove(destination);
  };

  QMimeData data;
  data.setData("text/uri-list", QByteArray::fromStdString("file://" + folder_.path() +
                                                          "/%82%A0%82%A2%82%A4.mdt\r\n"));
  ASSERT_TRUE(DragAndDrop(&form_, data, QPoint(5, 5)));
  convertIntoOut();

  form_.Edit1->clear();
  form_.Edit2->clear();
  form_.OpenHandedFile(source);
  convertIntoOut();
}

// Return and Enter press the button that has the focus, as in the Windows
// window; in a name box they press nothing, for there is no default button.
TEST_F(WindowTest, ReturnPressesTheFocusedButtonAndNothingInANameBox) {
  const auto closeDialog = [](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) box->button(QMessageBox::Ok)->click();
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) dialog->reject();
  };
  struct Case {
    QWidget* focus;
    Qt::Key key;
    int dialogs;  // 参照... shows the open dialog, 変換実行 a message box
  };
  const Case cases[] = {
      {form_.Edit1, Qt::Key_Return, 0},   {form_.Edit2, Qt::Key_Enter, 0},
      {form_.Button1, Qt::Key_Return, 1}, {form_.Button1, Qt::Key_Enter, 1},
      {form_.Button2, Qt::Key_Return, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.focus->objectName().toStdString() + " " + std::to_string(c.key));
    c.focus->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(c.dialogs, WithModalDialogs([&] { QTest::keyClick(c.focus, c.key); }, closeDialog));
  }
  EXPECT_TRUE(form_.isVisible());
  form_.Button3->setFocus(Qt::TabFocusReason);
  QTest::keyClick(form_.Button3, Qt::Key_Return);
  EXPECT_FALSE(form_.isVisible()) << "Return on 終了 closes the window";
}

// A focused button shows its focus ring also when the focus came back to it
// from a closed dialog rather than by Tab.
TEST_F(WindowTest, AFocusedButtonShowsItsFocusRingHoweverItGotTheFocus) {
  for (QPushButton* button : {form_.Button1, form_.Button2, form_.Button3}) {
    SCOPED_TRACE(button->text().toStdString());
    form_.Edit1->setFocus(Qt::OtherFocusReason);
    const QImage unfocused = button->grab().toImage();
    button->setFocus(Qt::ActiveWindowFocusReason);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_NE(unfocused, button->grab().toImage()) << "no focus ring";
  }
}

// Screen readers learn the window's role and each control's name: the name
// boxes are named, and labelled, by the labels above them.
TEST_F(WindowTest, ScreenReadersGetTheWindowsRoleAndEveryControlsName) {
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&form_);
  ASSERT_NE(nullptr, window);
  EXPECT_EQ(QAccessible::Window, window->role());
  EXPECT_EQ(Caption, window->text(QAccessible::Name));
  EXPECT_EQ(QAccessible::Pane, QAccessible::queryAccessibleInterface(form_.Panel1)->role());
  const std::pair<QLineEdit*, QLabel*> boxes[] = {{form_.Edit1, form_.Label1},
                                                  {form_.Edit2, form_.Label2}};
  for (const auto& [box, label] : boxes) {
    SCOPED_TRACE(label->text().toStdString());
    EXPECT_EQ(box, label->buddy());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
    EXPECT_EQ(QAccessible::EditableText, accessible->role());
    EXPECT_EQ(label->text(), accessible->text(QAccessible::Name));
    bool labelled = false;
    for (const auto& [other, relation] : accessible->relations(QAccessible::Label)) {
      labelled = labelled || other->object() == label;
    }
    EXPECT_TRUE(labelled) << "the label labels the box";
  }
  for (QPushButton* button : {form_.Button1, form_.Button2, form_.Button3}) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    EXPECT_EQ(QAccessible::Button, accessible->role());
    EXPECT_EQ(button->text(), accessible->text(QAccessible::Name));
  }
}

TEST_F(WindowTest, ExitButtonClosesTheWindow) {
  form_.Button3->click();
  EXPECT_FALSE(form_.isVisible());
}

// An object whose event handler throws, as a failing handler of the window would.
class ThrowingObject : public QObject {
 public:
  explicit ThrowingObject(bool standardError) : standardError_(standardError) {}
  bool event(QEvent*) override {
    if (standardError_) throw std::runtime_error("ディスクがいっぱいです");
    throw 42;
  }

 private:
  bool standardError_;
};

TEST_F(WindowTest, ErrorInAHandlerIsShownAndTheWindowStaysUsable) {
  struct Case {
    bool standardError;
    QString text;
  };
  for (const Case& c : {Case{true, "ディスクがいっぱいです."}, Case{false, ""}}) {
    SCOPED_TRACE(c.text.toStdString());
    ThrowingObject thrower(c.standardError);
    QEvent event(QEvent::User);
    const int boxes =
        WithModalDialogs([&] { QCoreApplication::sendEvent(&thrower, &event); },
                         [&](QWidget* modal) {
                           auto* box = qobject_cast<QMessageBox*>(modal);
                           ASSERT_NE(nullptr, box);
                           EXPECT_EQ(c.text, box->text());
                           EXPECT_EQ(QCoreApplication::applicationName(), box->windowTitle());
                           EXPECT_EQ(QMessageBox::Critical, box->icon());
                           EXPECT_EQ(QMessageBox::Ok, box->standardButtons());
                           box->accept();
                         });
    EXPECT_EQ(1, boxes);
  }
  EXPECT_EQ(window::ApplicationTitle(QCoreApplication::applicationFilePath().toStdString()),
            QCoreApplication::applicationName().toStdString());
  form_.Edit1->setText("still usable");
  EXPECT_TRUE(form_.isVisible());
  EXPECT_EQ("still usable", form_.Edit1->text());
}

}  // namespace
}  // namespace korvane
