// Linked with the window program's own main into a copy of the program
// whose conversions crawl, so that a test outside the process can watch the
// progress dialog. The hook is set once the application object exists,
// after every static object of the program has been made.
#include <QCoreApplication>

#include "window/slow_conversions.h"

namespace {

void MakeConversionsSlow() { static const korvane::test::SlowConversions slow; }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(MakeConversionsSlow)
