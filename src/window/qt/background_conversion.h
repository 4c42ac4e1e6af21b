// A conversion run on a worker thread, so that the window keeps repainting
// and can show a progress dialog and offer to stop a long conversion.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>

#include "conversion/convert_data_file.h"
#include "window/conversion_progress.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace korvane::window {

// The small dialog over the window while a long conversion runs: "変換中...",
// the file's name, a bar and キャンセル. キャンセル, Escape and its close box
// all ask to stop; the dialog stays until the conversion has ended.
class ConversionProgressDialog : public QDialog {
  Q_OBJECT

 public:
  ConversionProgressDialog(QWidget* parent, const QString& fileName);

  QLabel* Message;
  QLabel* FileName;
  QProgressBar* Bar;
  QPushButton* CancelButton;

  // Shows `done` of `total` bytes on the bar.
  void SetProgress(std::int64_t done, std::int64_t total);

 signals:
  void stopRequested();

 public slots:
  // Escape and the close box end here, as does キャンセル: ask to stop, once.
  void reject() override;
};

struct BackgroundOutcome {
  ConvertResult result;
  bool closeRequested;  // the window's close box was pressed meanwhile
};

// Converts `source` into `destination` on a worker thread and returns when
// the conversion has ended. Meanwhile `window` and every other window of the
// program take no input (as under a modal dialog) but keep repainting; once
// the conversion has run for ProgressShownAfterMilliseconds a
// ConversionProgressDialog for `fileName` shows over `window`. キャンセル,
// Escape or the close box of `window` stop the conversion, which then ends
// with ConvertCancelled and leaves the destination as it was; the close box
// is then reported in the outcome, for the caller to close the window once
// the outcome is shown. An exception of the conversion is thrown here, after
// the worker has ended.
BackgroundOutcome ConvertInBackground(QWidget* window, const std::string& source,
                                      const std::string& destination, const QString& fileName);

}  // namespace korvane::window
