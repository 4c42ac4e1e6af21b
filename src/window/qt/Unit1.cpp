#include "Unit1.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <algorithm>
#include <utility>
#include <vector>

#include "background_conversion.h"
#include "conversion/convert_data_file.h"
#include "conversion/data_file_format.h"
#include "startup.h"
#include "window/form_definition.h"

TForm1* Form1 = nullptr;
QString ProgramDirectory;

namespace {

using korvane::window::ClientHeight;
using korvane::window::ClientWidth;
using korvane::window::ControlKind;
using korvane::window::FormControl;

const QString DataFileFilter = QString::fromUtf8(korvane::window::OpenDialogFilters[0].description);
const QString AllFilesFilter = QString::fromUtf8(korvane::window::OpenDialogFilters[1].description);

// Shows a wait cursor for as long as it lives.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Names as the conversion takes them: the boxes' text, unchanged, in the
// system's encoding for file names (UTF-8 on Windows, where the conversion
// hands names to the wide-character API).
std::string FileSystemName(const QString& text) {
#ifdef Q_OS_WIN
  return text.toStdString();
#else
  return QFile::encodeName(text).toStdString();
#endif
}

// The open dialog with a default extension that, as users know it, is added
// only to a typed name that does not exist as it stands: a file without a dot
// can still be picked from the list of all files.
class DataFileDialog : public QFileDialog {
 public:
  DataFileDialog(QWidget* parent, const QString& extension)
      : QFileDialog(parent), extension_(extension) {
    setDefaultSuffix(extension);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QFileDialog::showEvent(event);
    if (followingName_) return;
    if (auto* nameBox = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
      connect(nameBox, &QLineEdit::textChanged, this, &DataFileDialog::FollowTypedName);
      followingName_ = true;
    }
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

  QString extension_;
  bool followingName_ = false;
};

// The one local file that a drag carries, or an empty name.
QString DraggedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return QString();
  const QUrl url = data->urls().front();
  if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile()) return QString();
  return url.toLocalFile();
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
    case ControlKind::Button: {
      auto* button = new QPushButton(text, parent);
      // A plain window: Enter presses no button and Escape closes nothing.
      button->setAutoDefault(false);
      widget = button;
      break;
    }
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
  CreateControls();
}

void TForm1::CreateControls() {
  QWidget* panel = nullptr;
  std::vector<std::pair<int, QWidget*>> tabStops;
  for (const FormControl& control : korvane::window::FormControls) {
    QWidget* widget = NewControl(control, control.inPanel ? panel : this);
    if (control.kind == ControlKind::Panel) panel = widget;
    if (control.inPanel && control.tabOrder != korvane::window::NoTabStop) {
      tabStops.emplace_back(control.tabOrder, widget);
    }
  }
  Panel1 = findChild<QFrame*>("Panel1");
  Label1 = findChild<QLabel*>("Label1");
  Label2 = findChild<QLabel*>("Label2");
  Edit1 = findChild<QLineEdit*>("Edit1");
  Edit2 = findChild<QLineEdit*>("Edit2");
  Button1 = findChild<QPushButton*>("Button1");
  Button2 = findChild<QPushButton*>("Button2");
  Button3 = findChild<QPushButton*>("Button3");

  std::sort(tabStops.begin(), tabStops.end());
  for (std::size_t i = 1; i < tabStops.size(); ++i) {
    QWidget::setTabOrder(tabStops[i - 1].second, tabStops[i].second);
  }
  tabStops.front().second->setFocus();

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
  OpenDialog1->setDirectory(ProgramDirectory);
  OpenDialog1->selectFile(QString());
  OpenDialog1->setSizeGripEnabled(false);
  OpenDialog1->setFixedSize(OpenDialog1->sizeHint());
  // "*.*" means every file, also names without a dot, as users know it.
  connect(OpenDialog1, &QFileDialog::filterSelected, OpenDialog1, [this](const QString& filter) {
    if (filter != AllFilesFilter) return;
    if (auto* model = OpenDialog1->findChild<QFileSystemModel*>()) {
      model->setNameFilters({QStringLiteral("*")});
    }
  });
}

void TForm1::Button1Click() {
  FormActivate();
  ConfigureOpenDialog();
  if (OpenDialog1->exec() != QDialog::Accepted) return;
  const QStringList chosen = OpenDialog1->selectedFiles();
  if (!chosen.isEmpty()) SetBothNames(chosen.front());
}

void TForm1::SetBothNames(const QString& path) {
  Edit1->setText(path);
  Edit2->setText(path);
}

void TForm1::Button2Click() {
  FormActivate();  // the header template must exist before any conversion
  const std::string sourceName = FileSystemName(Edit1->text());
  const std::string destinationName = FileSystemName(Edit2->text());
  korvane::window::BackgroundOutcome outcome;
  {
    WaitCursor wait;
    outcome =
        korvane::window::ConvertInBackground(this, sourceName, destinationName, Edit1->text());
  }
  const korvane::ConvertReport report = korvane::ReportText(outcome.result);
  korvane::window::ShowMessageBox(this, QString::fromUtf8(report.text),
                                  QString::fromUtf8(report.caption), report.flags);
  // The close box pressed during the conversion stopped it; now it closes.
  if (outcome.closeRequested) close();
}

void TForm1::Button3Click() { close(); }

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!DraggedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QString path = DraggedFile(event->mimeData());
  if (path.isEmpty()) return;
  SetBothNames(path);
  event->acceptProposedAction();
}
