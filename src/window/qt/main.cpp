// Start-up: creates the one window and runs the event loop until it closes.
#include <exception>

#include "Unit1.h"
#include "startup.h"

int main(int argc, char** argv) {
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
