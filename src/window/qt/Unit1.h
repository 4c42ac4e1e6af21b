// The converter window: two name boxes, a browse, a convert and an exit button.
#pragma once

#include <QString>
#include <QWidget>
#include <string>

#include "conversion/convert_data_file.h"

class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);

  QLabel* Label1;
  QFrame* Panel1;
  QLabel* Label2;
  QLineEdit* Edit1;  // source name
  QLineEdit* Edit2;  // destination name
  QPushButton* Button1;
  QFileDialog* OpenDialog1;  // made for each browse, gone after it
  QPushButton* Button2;
  QPushButton* Button3;
  // Sees each progress report of a conversion before the window does, on
  // the worker thread; empty in the program, tests make conversions slow.
  korvane::ProgressObserver ProgressWatcher;
  // How long a conversion runs before its progress dialog shows; tests
  // lengthen it to hold the dialog back for as long as they need.
  int ProgressDelayMilliseconds = korvane::ProgressShownAfterMilliseconds;

 public slots:
  // Browse: lets the user pick an existing file and puts its full path into
  // both name boxes; a cancelled dialog changes neither. The dialog starts in
  // OpenDialogFolder().
  void Button1Click();
  // Convert: converts the source box's file into the destination box's name
  // on a worker thread and shows the outcome in one message box. Meanwhile
  // the program takes no input but keeps repainting; a conversion that runs
  // for ProgressShownAfterMilliseconds shows a ConversionProgressDialog.
  // キャンセル, Escape or either close box stop it, leaving the destination
  // as it was; after the window's close box the window closes once the box
  // is answered.
  void Button2Click();
  // Exit: closes the window, which ends the program.
  void Button3Click();
  // Runs when the window first becomes active: records ProgramDirectory and
  // builds the header template. Later calls change nothing.
  void FormActivate();

  // Fills both name boxes with the file `fileName` (absolute, as the file
  // system has it) as choosing it in the open dialog does: the file handed
  // over on the command line.
  void OpenHandedFile(const std::string& fileName);

 protected:
  bool event(QEvent* event) override;
  // A file dropped onto a name box fills that box; drags of text are the
  // box's own.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateControls();
  void ConfigureOpenDialog();
  // Where the open dialog starts: in the folder of the file chosen last in
  // this run; before that in ProgramDirectory when the program was unpacked
  // into a folder of its own, beside its data, otherwise (where installed
  // programs live, which holds no data files) in the home folder.
  QString OpenDialogFolder() const;
  // Puts `path` into both name boxes and tells screen readers so.
  void SetBothNames(const QString& path);

  bool activated_ = false;
  bool centred_ = false;
  QString lastChosenFolder_;  // empty until a file is chosen in the dialog
};

// The one window, created at start-up.
extern TForm1* Form1;

// The folder of the running executable, without its trailing separator.
extern QString ProgramDirectory;
