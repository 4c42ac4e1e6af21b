// Start-up: creates the one window and runs the event loop until it closes.
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "Unit1.h"
#include "conversion/platform_file.h"
#include "startup.h"

namespace {

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// Whether Qt has somewhere to show the window. Without, it aborts the program
// with advice to reinstall it, which sends the user the wrong way.
bool HasDisplay() {
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

// Tells why no window can be shown, in one line with where to go instead.
void SayNoWindow(const std::string& why) {
  const std::string line = "korvane-converter: " + why + "; start it from a desktop session\n";
  std::fputs(line.c_str(), stderr);
}

// The display variables that are set, as "NAME=value" joined by ", ".
std::string DisplaySettings() {
  std::string settings;
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    if (!IsSet(variable)) continue;
    if (!settings.empty()) settings += ", ";
    settings += std::string(variable) + "=" + std::getenv(variable);
  }
  return settings;
}

QtMessageHandler previousMessageHandler = nullptr;

// Qt ends the program with an abort, and advice to reinstall it, when the
// display that is named cannot be reached (a session that has ended, a
// forwarded display that is gone, a mistyped name). While the application
// object is made, that one fatal message is told as what it is instead, and
// the program ends as it does without any display.
void ReportUnreachableDisplay(QtMsgType type, const QMessageLogContext& context,
                              const QString& message) {
  if (type != QtFatalMsg) {
    if (previousMessageHandler != nullptr) previousMessageHandler(type, context, message);
    return;
  }
  SayNoWindow("cannot show the window on " + DisplaySettings() +
              " (the window system cannot be reached)");
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  // Before Qt opens its first file or connection.
  korvane::ReserveStandardDescriptors();
  if (!HasDisplay()) {
    SayNoWindow("no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return 0;
  }
  // Command-line arguments are ignored, Qt's own options included.
  static char fallbackName[] = "korvane-converter";
  char* programOnly[] = {argc > 0 ? argv[0] : fallbackName, nullptr};
  int programOnlyCount = 1;
  previousMessageHandler = qInstallMessageHandler(ReportUnreachableDisplay);
  korvane::window::Application application(programOnlyCount, programOnly);
  qInstallMessageHandler(previousMessageHandler);
  try {
    korvane::window::InitializeApplication(application);
    Form1 = new TForm1();
    Form1->show();
    Form1->activateWindow();
    korvane::window::Application::exec();
  } catch (const std::exception& error) {
    korvane::window::ShowException(QString::fromUtf8(error.what()));
  } catch (...) {
    korvane::window::ShowException(QString());
  }
  delete Form1;
  Form1 = nullptr;
  return 0;
}
