// Start-up: creates the one window and runs the event loop until it closes.
#include <cstdio>
#include <cstdlib>
#include <exception>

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

}  // namespace

int main(int argc, char** argv) {
  // Before Qt opens its first file or connection.
  korvane::ReserveStandardDescriptors();
  if (!HasDisplay()) {
    std::fputs(
        "korvane-converter: no display to show the window on (neither DISPLAY nor "
        "WAYLAND_DISPLAY is set); start it from a desktop session\n",
        stderr);
    return 0;
  }
  // Command-line arguments are ignored, Qt's own options included.
  static char fallbackName[] = "korvane-converter";
  char* programOnly[] = {argc > 0 ? argv[0] : fallbackName, nullptr};
  int programOnlyCount = 1;
  korvane::window::Application application(programOnlyCount, programOnly);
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
