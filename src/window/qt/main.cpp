// Start-up: creates the one window and runs the event loop until it closes.
#include <QRegularExpression>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "Unit1.h"
#include "conversion/program_start.h"
#include "conversion/signal_cleanup.h"
#include "startup.h"
#include "window/handed_file.h"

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

// The platform plugin that Qt looked for and did not find, while the
// application object is made; empty while none is missing.
QString missingPlugin;

// The Debian package that holds the Qt platform plugin `plugin`, or "".
QString PackageOfPlatformPlugin(const QString& plugin) {
  if (plugin.startsWith(QLatin1String("wayland"))) return QStringLiteral("qt6-wayland");
  static const QStringList basePlugins = {"xcb",     "eglfs",      "linuxfb",   "vnc",
                                          "minimal", "minimalegl", "offscreen", "vkkhrdisplay"};
  return basePlugins.contains(plugin) ? QStringLiteral("qt6-qpa-plugins") : QString();
}

// Why the window cannot be shown: a platform plugin that is not installed,
// named with the package that brings it, or a window system out of reach.
std::string WhyNoWindow() {
  if (missingPlugin.isEmpty()) {
    return "cannot show the window on " + DisplaySettings() +
           " (the window system cannot be reached)";
  }
  const QString package = PackageOfPlatformPlugin(missingPlugin);
  std::string why = "cannot show the window: the Qt platform plugin \"" +
                    missingPlugin.toStdString() + "\" is not installed";
  if (!package.isEmpty()) why += " (install the package " + package.toStdString() + ")";
  return why;
}

// Qt ends the program with an abort, and advice to reinstall it, when the
// display that is named cannot be reached (a session that has ended, a
// forwarded display that is gone, a mistyped name) or when the plugin for
// the window system is not installed (a Wayland session without Qt's
// Wayland plugin). While the application object is made, that one fatal
// message is told as what it is instead, and the program ends as it does
// without any display.
void ReportUnreachableDisplay(QtMsgType type, const QMessageLogContext& context,
                              const QString& message) {
  static const QRegularExpression notFound(
      QStringLiteral("^Could not find the Qt platform plugin \"([^\"]*)\""));
  const QRegularExpressionMatch found = notFound.match(message);
  if (found.hasMatch() && missingPlugin.isEmpty()) missingPlugin = found.captured(1);
  if (type != QtFatalMsg) {
    if (previousMessageHandler != nullptr) previousMessageHandler(type, context, message);
    return;
  }
  SayNoWindow(WhyNoWindow());
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  // Before Qt opens its first file or connection.
  korvane::ReserveStandardDescriptors();
  // A signal that ends the window (a session's end, kill, timeout) first
  // removes the temporary file of a conversion in progress, and a write past
  // the file-size limit is reported as a failed write, as in the command
  // line.
  korvane::ReportFileSizeLimitAsWriteFailure();
  korvane::CleanUpOnTerminatingSignals();
  // The first argument is a file to open (from a file manager's "Open
  // with"); the rest are left alone. Qt is shown none of them, so that it
  // takes none as an option of its own ("-platform", "-style").
  const korvane::window::HandedFile handed =
      korvane::window::FileFromArguments(std::vector<std::string>(argv + (argc > 0), argv + argc));
  std::fputs(handed.complaint.c_str(), stderr);
  if (!HasDisplay()) {
    SayNoWindow("no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return 0;
  }
  static char fallbackName[] = "korvane-converter";
  char* programOnly[] = {argc > 0 ? argv[0] : fallbackName, nullptr};
  int programOnlyCount = 1;
  previousMessageHandler = qInstallMessageHandler(ReportUnreachableDisplay);
  korvane::window::Application application(programOnlyCount, programOnly);
  qInstallMessageHandler(previousMessageHandler);
  try {
    korvane::window::InitializeApplication(application);
    Form1 = new TForm1();
    if (!handed.path.empty()) Form1->OpenHandedFile(handed.path);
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
