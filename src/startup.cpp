/*
 * Sets up the Qt application. InitializeApplication registers the embedded resources before
 * loading the window icon from them, names the program after its executable, sets the Japanese
 * design font and locale, and installs Qt's Japanese texts. Application::notify turns an exception
 * thrown while an event is handled into an error box, shown through ShowMessageBox with
 * Windows-style icon flags.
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
#include "conversion/platform_file.h"

// Resources of a static library must be registered by hand.
static void RegisterResources() { Q_INIT_RESOURCE(resources); }

namespace korvane::window {
namespace {

// The design font and the Japanese fonts that stand in for it, best first.
const char* const DesignFontFamily = "ＭＳ Ｐゴシック";
const QStringList SubstituteFamilies = {"MS PGothic", "IPAPGothic", "IPAGothic"};
constexpr int DesignFontPixels = 12;

// The icon bits of the Windows message-box flags.
constexpr unsigned IconMask = 0xF0;

// Only the icon bits count; a value outside the three known icons, or no icon at all, gives a box
// without an icon.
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

// Takes the last '/' component up to its first dot, keeps the first character and lowers the rest:
// "/opt/bin/KORVANE.exe" gives "Korvane".
QString ApplicationTitle(const QString& executablePath) {
  const QString fileName = executablePath.section('/', -1);
  const QString title = fileName.section('.', 0, 0);
  return title.left(1) + title.mid(1).toLower();
}

QString ErrorBoxText(const QString& message) {
  // Any last character above '.' gets a full stop, non-ASCII ones included. "Cannot open" becomes
  // "Cannot open.", while "Done.", "Done!" ('!' lies below '.') and empty text stay as they are.
  if (!message.isEmpty() && message.back() > QChar('.')) return message + '.';
  return message;
}

void ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned flags) {
  // Whatever button bits `flags` carries, the box offers only OK, and exec blocks until it is
  // answered.
  QMessageBox box(IconForFlags(flags), caption, text, QMessageBox::Ok, parent);
  box.exec();
}

void ShowException(const QString& message) {
  ShowMessageBox(nullptr, ErrorBoxText(message), QCoreApplication::applicationName(),
                 MessageBoxIconError | MessageBoxOk);
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowException(QString::fromUtf8(error.what()));
  } catch (...) {
    ShowException(QString());
  }
  return false;
}

bool InitializeApplication(QApplication& application) {
  ReportFileSizeLimitAsWriteFailure();
  RegisterResources();
  QCoreApplication::setApplicationName(ApplicationTitle(QCoreApplication::applicationFilePath()));
  QIcon icon(QStringLiteral(":/icons/korvane-converter.png"));
  icon.addFile(QStringLiteral(":/icons/korvane-converter-256.png"));
  QApplication::setWindowIcon(icon);

  QFont::insertSubstitutions(DesignFontFamily, SubstituteFamilies);
  QFont font(DesignFontFamily);
  font.setPixelSize(DesignFontPixels);
  QApplication::setFont(font);

  const QLocale japanese(QLocale::Japanese, QLocale::Japan);
  QLocale::setDefault(japanese);
  // The application owns it and deletes it; when the load fails it is never installed, and the
  // false return tells the caller.
  auto* translator = new QTranslator(&application);
  const bool loaded =
      translator->load(japanese, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  if (loaded) QCoreApplication::installTranslator(translator);
  return loaded;
}

}  // namespace korvane::window
