#include "Unit1.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "conversion/convert_data_file.h"
#include "conversion/data_file_format.h"
#include "conversion/file_names.h"
#include "conversion_in_window.h"
#include "form_button.h"
#include "startup.h"
#include "window/form_definition.h"
#include "window/handed_file.h"
#include "window/shown_name.h"
#include "window/window_report.h"

TForm1* Form1 = nullptr;
QString ProgramDirectory;

namespace {

using korvane::window::ClientHeight;
using korvane::window::ClientWidth;
using korvane::window::ControlId;
using korvane::window::ControlKind;
using korvane::window::FormControl;

const QString DataFileFilter = QString::fromUtf8(korvane::window::OpenDialogFilters[0].description);
const QString AllFilesFilter = QString::fromUtf8(korvane::window::OpenDialogFilters[1].description);

// Names as the conversion takes them: the bytes that a box's text stands
// for. A name that is not UTF-8 shows in the box with its bytes escaped, so
// that it leads back to the very same file.
std::string FileSystemName(const QString& text) {
  return korvane::window::ShownNameToFileName(text.toStdString());
}

// The text that a name box shows for the file name `name`.
QString ShownText(const std::string& name) {
  return QString::fromStdString(korvane::window::ShownName(name));
}

// The file name that Qt gives as `path`, which it made from the file
// system's bytes.
std::string FileSystemNameOf(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Text like the widest that the open dialog's list shows in its size, type
// and date columns: each digit of a sample is replaced by the font's widest.
QString WithWidestDigits(QString text, const QFontMetrics& metrics) {
  QChar widest = u'0';
  for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
    if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest)) widest = digit;
  }
  for (QChar& character : text) {
    if (character.isDigit()) character = widest;
  }
  return text;
}

// What the list's size, type and date columns show at their widest for the
// files the dialog lists: formatted as the list formats them.
std::array<QString, 3> WidestDetails(const QFontMetrics& metrics) {
  const QLocale system = QLocale::system();
  const QString bytes = system.formattedDataSize(1023);
  const QString gibibytes = system.formattedDataSize((qint64{1023} << 30) + (qint64{1023} << 20));
  const QString date =
      system.toString(QDateTime(QDate(2026, 12, 28), QTime(23, 59)), QLocale::ShortFormat);
  const QFileIconProvider types;
  const QString dataFile = types.type(
      QFileInfo(QDir::home(), QStringLiteral("x.") + korvane::window::OpenDialogDefaultExtension));
  const QString folder = types.type(QFileInfo(QDir::homePath()));
  const auto wider = [&](const QString& a, const QString& b) {
    return metrics.horizontalAdvance(a) >= metrics.horizontalAdvance(b) ? a : b;
  };
  return {WithWidestDigits(wider(bytes, gibibytes), metrics), wider(dataFile, folder),
          WithWidestDigits(date, metrics)};
}

// The open dialog with a default extension that, as users know it, is added
// only to a typed name that does not exist as it stands: a file without a dot
// can still be picked from the list of all files. It can be resized, and it
// starts wide enough for the list's name, size, type and date columns to
// show whole, as far as the screen allows.
class DataFileDialog : public QFileDialog {
 public:
  DataFileDialog(QWidget* parent, const QString& extension)
      : QFileDialog(parent), extension_(extension) {
    setDefaultSuffix(extension);
  }

 protected:
  // Return in the name completion's list confirms the name but leaves the
  // list open, and an open list holds the keyboard. Closed first, it lets go
  // before the dialog disappears, so keys typed right after reach the window
  // instead of the list that is about to go.
  void done(int result) override {
    if (QWidget* list = QApplication::activePopupWidget()) list->hide();
    QFileDialog::done(result);
  }

  void showEvent(QShowEvent* event) override {
    QFileDialog::showEvent(event);
    if (shown_) return;
    shown_ = true;
    if (auto* nameBox = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
      connect(nameBox, &QLineEdit::textChanged, this, &DataFileDialog::FollowTypedName);
    }
    // The children are laid out by now, and the dialog is not yet on screen.
    WidenForTheColumns();
  }

 private:
  void FollowTypedName(const QString& name) {
    const bool existsAsTyped = !name.isEmpty() && QFileInfo(directory(), name).isFile();
    const QString wanted = existsAsTyped ? QString() : extension_;
    if (defaultSuffix() == wanted) return;
    setDefaultSuffix(wanted);
    // The dialog judged the name with the old extension; let it judge again.
    QMetaObject::invokeMethod(this, "_q_updateOkButton");
  }

  // Gives the list's columns room for their widest texts and the dialog
  // room for the list, within the screen, centred over its parent again.
  void WidenForTheColumns() {
    auto* list = findChild<QTreeView*>(QStringLiteral("treeView"));
    if (list == nullptr) return;
    QHeaderView* header = list->header();
    const QFontMetrics metrics(list->font());
    const int textMargins =
        2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    const std::array<QString, 3> details = WidestDetails(metrics);
    int wanted = 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < header->count(); ++column) {
      if (header->isSectionHidden(column)) continue;
      int width = std::max(header->sectionSize(column), header->sectionSizeHint(column));
      if (column >= 1 && column <= 3) {
        width = std::max(width, metrics.horizontalAdvance(details[column - 1]) + textMargins + 2);
      }
      header->resizeSection(column, width);
      wanted += width;
    }
    const QScreen* display = parentWidget() != nullptr ? parentWidget()->screen() : screen();
    const QRect available = display->availableGeometry();
    // The splitter beside the list may take a share of each widening.
    for (int pass = 0; pass < 3 && list->width() < wanted; ++pass) {
      resize(std::min(width() + wanted - list->width(), available.width()), height());
    }
    resize(std::min(width(), available.width()), std::min(height(), available.height()));
    adjustPosition(parentWidget());
  }

  QString extension_;
  bool shown_ = false;
};

// The uri-list that a drag carries, as its bytes: Qt's own reading of it
// (QMimeData::urls) replaces the bytes of a name that is not UTF-8.
std::string UriList(const QMimeData* data) {
  return data == nullptr ? std::string()
                         : data->data(QStringLiteral("text/uri-list")).toStdString();
}

// The one existing file that a drag carries, as a name box shows it.
std::optional<QString> DraggedFile(const QMimeData* data) {
  const std::optional<std::string> file =
      korvane::window::OneDroppedFile(korvane::window::DroppedPaths(UriList(data)));
  if (!file) return std::nullopt;
  return ShownText(*file);
}

// Gives the window the role of an application's main window for screen
// readers, and the panel inside it that of a plain pane: as plain widgets
// they would be announced as a filler and as another window frame.
QAccessibleInterface* AccessibleForm(const QString& className, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) return nullptr;
  if (className == QLatin1String(TForm1::staticMetaObject.className())) {
    return new QAccessibleWidget(widget, QAccessible::Window);
  }
  // The panel is the one frame among the form's own children (the labels,
  // frames as well, are the panel's).
  if (qobject_cast<TForm1*>(widget->parentWidget()) != nullptr &&
      qobject_cast<QFrame*>(widget) != nullptr) {
    return new QAccessibleWidget(widget, QAccessible::Pane);
  }
  return nullptr;
}

// `widget` as the class that its kind of control is made of.
template <class Widget>
Widget* As(QWidget* widget) {
  auto* typed = qobject_cast<Widget*>(widget);
  if (typed == nullptr) throw std::logic_error("a control of another kind");
  return typed;
}

// A control of the form as the form definition describes it, at its place.
QWidget* NewControl(const FormControl& control, QWidget* parent) {
  const QString text = QString::fromUtf8(control.text);
  QWidget* widget = nullptr;
  switch (control.kind) {
    case ControlKind::Panel: {
      auto* panel = new QFrame(parent);
      panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);  // lowered bevel
      widget = panel;
      break;
    }
    case ControlKind::Label:
      widget = new QLabel(text, parent);
      break;
    case ControlKind::Edit:
      widget = new QLineEdit(text, parent);
      break;
    case ControlKind::Button:
      // A plain window: Escape closes nothing, and Return presses only the
      // button that has the focus.
      widget = new korvane::window::FormButton(text, parent);
      break;
  }
  widget->setObjectName(QString::fromUtf8(control.name));
  widget->setGeometry(control.rect.left, control.rect.top, control.rect.width, control.rect.height);
  return widget;
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      OpenDialog1(nullptr) {
  setWindowTitle(QString::fromUtf8(korvane::ConverterCaption));
  setFixedSize(ClientWidth, ClientHeight);
  setAcceptDrops(true);
  QAccessible::installFactory(AccessibleForm);
  CreateControls();
}

void TForm1::CreateControls() {
  std::map<ControlId, QWidget*> created;
  QWidget* panel = nullptr;
  for (const FormControl& control : korvane::window::FormControls) {
    QWidget* widget = NewControl(control, control.inPanel ? panel : this);
    if (control.kind == ControlKind::Panel) panel = widget;
    created[control.id] = widget;
  }
  const auto widget = [&created](ControlId id) { return created.at(id); };
  Panel1 = As<QFrame>(widget(ControlId::Panel1));
  Label1 = As<QLabel>(widget(ControlId::Label1));
  Label2 = As<QLabel>(widget(ControlId::Label2));
  Edit1 = As<QLineEdit>(widget(ControlId::Edit1));
  Edit2 = As<QLineEdit>(widget(ControlId::Edit2));
  Button1 = As<QPushButton>(widget(ControlId::Button1));
  Button2 = As<QPushButton>(widget(ControlId::Button2));
  Button3 = As<QPushButton>(widget(ControlId::Button3));

  // Each name box is named by its label: screen readers say it, and the
  // label's text is the box's accessible name. A file dropped onto a box
  // fills that box.
  for (const FormControl& control : korvane::window::FormControls) {
    const FormControl* label = korvane::window::NamingLabel(control);
    if (label == nullptr) continue;
    QWidget* box = widget(control.id);
    As<QLabel>(widget(label->id))->setBuddy(box);
    box->setAccessibleName(QString::fromUtf8(label->text));
    box->installEventFilter(this);
  }

  const std::vector<const FormControl*> tabStops = korvane::window::PanelTabStops();
  for (std::size_t i = 1; i < tabStops.size(); ++i) {
    QWidget::setTabOrder(widget(tabStops[i - 1]->id), widget(tabStops[i]->id));
  }
  widget(tabStops.front()->id)->setFocus();

  for (QLineEdit* box : {Edit1, Edit2}) {
    connect(box, &QLineEdit::textEdited, Button1,
            [this] { Button1->setAccessibleDescription({}); });
  }
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
}

bool TForm1::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) FormActivate();
  return QWidget::event(event);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (centred_) return;
  centred_ = true;
  if (const QScreen* display = screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(display->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TForm1::FormActivate() {
  if (activated_) return;
  activated_ = true;
  ProgramDirectory = QString::fromStdString(
      korvane::window::ProgramDirectoryOf(QCoreApplication::applicationFilePath().toStdString()));
  korvane::BuildHeaderTemplate();
}

void TForm1::ConfigureOpenDialog() {
  delete OpenDialog1;
  OpenDialog1 =
      new DataFileDialog(this, QString::fromUtf8(korvane::window::OpenDialogDefaultExtension));
  // Qt's own dialog, so that it speaks Japanese with the rest of the program.
  OpenDialog1->setOptions(QFileDialog::DontUseNativeDialog);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setNameFilters({DataFileFilter, AllFilesFilter});
  OpenDialog1->selectNameFilter(DataFileFilter);
  OpenDialog1->setDirectory(OpenDialogFolder());
  OpenDialog1->selectFile(QString());
  // "*.*" means every file, also names without a dot, as users know it.
  QFileDialog* dialog = OpenDialog1;
  connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
    if (filter != AllFilesFilter) return;
    if (auto* model = dialog->findChild<QFileSystemModel*>()) {
      model->setNameFilters({QStringLiteral("*")});
    }
  });
}

QString TForm1::OpenDialogFolder() const {
  if (!lastChosenFolder_.isEmpty() && QFileInfo(lastChosenFolder_).isDir()) {
    return lastChosenFolder_;
  }
  const bool installed = korvane::window::IsInstalledProgramsFolder(
      FileSystemNameOf(ProgramDirectory), KORVANE_INSTALLED_PROGRAMS_FOLDER);
  if (QFileInfo(ProgramDirectory).isDir() && !installed) return ProgramDirectory;
  return QDir::homePath();
}

void TForm1::Button1Click() {
  FormActivate();
  ConfigureOpenDialog();
  const bool confirmed = OpenDialog1->exec() == QDialog::Accepted;
  const QStringList chosen = confirmed ? OpenDialog1->selectedFiles() : QStringList();
  // Each browse makes the dialog anew, at the folder it should start in.
  delete std::exchange(OpenDialog1, nullptr);
  // The focus is back on 参照..., however the dialog ended.
  Button1->setFocus(Qt::OtherFocusReason);
  if (chosen.isEmpty()) return;
  lastChosenFolder_ = QFileInfo(chosen.front()).absolutePath();
  SetBothNames(ShownText(FileSystemNameOf(chosen.front())));
}

void TForm1::OpenHandedFile(const std::string& fileName) {
  // A folder that Qt cannot name exactly is no folder to start a browse in.
  const QString folder =
      QFile::decodeName(QByteArray::fromStdString(korvane::DirectoryOf(fileName)));
  if (FileSystemNameOf(folder) == korvane::DirectoryOf(fileName)) lastChosenFolder_ = folder;
  SetBothNames(ShownText(fileName));
}

void TForm1::SetBothNames(const QString& path) {
  Edit1->setText(path);
  Edit2->setText(path);
  // Screen readers tell what the boxes now hold along with 参照..., which
  // has the focus after a browse; it holds until a box is edited.
  const std::string name = path.toStdString();
  Button1->setAccessibleDescription(
      QString::fromStdString(korvane::window::BrowsedNamesText(name, name)));
}

void TForm1::Button2Click() {
  FormActivate();  // the header template must exist before any conversion
  korvane::window::ConversionInWindow shown(this, Edit1->text(), ProgressDelayMilliseconds);
  korvane::window::ConversionFlow(shown, ProgressWatcher)
      .Run(FileSystemName(Edit1->text()), FileSystemName(Edit2->text()));
}

void TForm1::Button3Click() { close(); }

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<QLineEdit*>(watched);
  const QEvent::Type type = event->type();
  if (box == nullptr ||
      (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)) {
    return QWidget::eventFilter(watched, event);
  }
  // Enter and move events are drop events too, with the same data.
  auto* drag = static_cast<QDropEvent*>(event);
  if (!korvane::window::CarriesFiles(UriList(drag->mimeData()))) return false;
  const std::optional<QString> file = DraggedFile(drag->mimeData());
  if (!file) {
    drag->ignore();  // several files or a folder: the form refuses them too
    return true;
  }
  if (type == QEvent::Drop) box->setText(*file);
  drag->acceptProposedAction();
  return true;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (DraggedFile(event->mimeData())) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const std::optional<QString> file = DraggedFile(event->mimeData());
  if (!file) return;
  SetBothNames(*file);
  event->acceptProposedAction();
}
