// The application object, its Japanese look and the last-resort error box.
#pragma once

#include <QApplication>
#include <QString>

class QWidget;

namespace korvane::window {

// Shows a modal message box with a single OK button. `flags` are the Windows
// message-box icon flags that the conversion reports carry (0x10 stop,
// 0x30 warning, 0x40 information). A `cause` (may be empty) stands below
// the text, apart from it. Screen readers are told the box's kind, as its
// icon shows it.
void ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned flags,
                    const QString& cause = QString());

// Shows an error that escaped start-up or a handler: the error box with the
// stop icon, captioned with the application title, its text by ErrorBoxText.
void ShowException(const QString& message);

// The application object. Errors thrown inside event handlers are caught
// here and shown in the error box; the program goes on running.
class Application : public QApplication {
 public:
  Application(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Japanese throughout: the application font ("ＭＳ Ｐゴシック", 12 pixels,
// with IPAPGothic standing in where it is missing), Qt's own Japanese texts
// for its dialogs and buttons, the icon, the title and the desktop entry's
// name.
// Returns false when the Japanese translation cannot be loaded.
bool InitializeApplication(QApplication& application);

}  // namespace korvane::window
