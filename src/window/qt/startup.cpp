/*
 * Sets up the Qt application and shows its message boxes. Application::notify catches whatever an
 * event handler throws and shows it through ShowException, which builds an error box with
 * ShowMessageBox. InitializeApplication must run once, before any window is built: it registers
 * the bundled resources, then sets the name, icon, font, locale and Qt's Japanese translation.
 */
#include "startup.h"

#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <exception>

#include "conversion/convert_data_file.h"
#include "conversion/program_start.h"
#include "window/form_definition.h"
#include "window/window_report.h"

// Resources of a static library must be registered by hand.
static void RegisterResources() { Q_INIT_RESOURCE(resources); }

namespace korvane::window {
namespace {

// The Japanese fonts that stand in for the design font, best first.
const QStringList SubstituteFamilies = {"MS PGothic", "IPAPGothic", "IPAGothic"};

// The icon bits of the Windows message-box flags.
constexpr unsigned IconMask = 0xF0;

// Only the icon bits count, so button bits such as MessageBoxOk do not change the result; any
// value that matches none of the three cases, no icon bits included, gives NoIcon.
QMessageBox::Icon IconForFlags(unsigned flags) {
  switch (flags & IconMask) {
    case MessageBoxIconError:
      return QMessageBox::Critical;
    case MessageBoxIconWarning:
      return QMessageBox::Warning;
    case MessageBoxIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

}  // namespace

void ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned flags,
                    const QString& cause) {
  // The box always has a single OK button, whatever button bits `flags` carries.
  QMessageBox box(IconForFlags(flags), caption, text, QMessageBox::Ok, parent);
  if (!cause.isEmpty()) box.setInformativeText(cause);
  box.setAccessibleDescription(QString::fromUtf8(MessageBoxKindText(flags)));
  box.exec();
}

void ShowException(const QString& message) {
  const QString text = QString::fromStdString(ErrorBoxText(message.toStdString()));
  ShowMessageBox(nullptr, text, QCoreApplication::applicationName(),
                 MessageBoxIconError | MessageBoxOk);
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    // Returning false after a catch tells Qt the event was not handled, and the event loop goes
    // on.
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowException(QString::fromUtf8(error.what()));
  } catch (...) {
    // A throw that is not a std::exception has no message, so ErrorBoxText is given an empty one.
    ShowException(QString());
  }
  return false;
}

bool InitializeApplication(QApplication& application) {
  ReportFileSizeLimitAsWriteFailure();
  // This must come before the icons below, which are read from ":/" resource paths.
  RegisterResources();
  QCoreApplication::setApplicationName(QString::fromStdString(
      ApplicationTitle(QCoreApplication::applicationFilePath().toStdString())));
  // Wayland compositors take it as the window's app id, by which docks find
  // the desktop entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral(KORVANE_APP_ID));
  QIcon icon(QStringLiteral(":/icons/korvane-converter.png"));
  icon.addFile(QStringLiteral(":/icons/korvane-converter-256.png"));
  QApplication::setWindowIcon(icon);

  const QString designFamily = QString::fromUtf8(FontName);
  // Where the design family is not installed, Qt tries these families in list order.
  QFont::insertSubstitutions(designFamily, SubstituteFamilies);
  QFont font(designFamily);
  // The pixel size is the negation of FontHeight, the same constant the Win32 form scales for
  // CreateFontW.
  font.setPixelSize(-FontHeight);
  QApplication::setFont(font);

  const QLocale japanese(QLocale::Japanese, QLocale::Japan);
  QLocale::setDefault(japanese);
  // The application is the translator's parent and owns it, so it is freed with the application,
  // whether or not loading succeeds.
  auto* translator = new QTranslator(&application);
  // Looks in Qt's translations folder for a file named "qtbase", then "_", then the Japanese
  // locale's language.
  const bool loaded =
      translator->load(japanese, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  if (loaded) QCoreApplication::installTranslator(translator);
  // On false, every step above has still been applied; only Qt's own dialog texts stay
  // untranslated.
  return loaded;
}

}  // namespace korvane::window
