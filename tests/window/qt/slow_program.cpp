// Linked with the window program's own main into a copy of the program
// whose conversions crawl, so that a test outside the process can watch the
// progress dialog. The window gets its watcher from the first event that
// reaches the application once the window exists, before any click can.
#include <QCoreApplication>
#include <QObject>

#include "Unit1.h"
#include "window/slow_conversions.h"

namespace {

class CrawlOnceTheWindowExists : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent*) override {
    if (Form1 != nullptr) {
      Form1->ProgressWatcher = korvane::test::Crawl;
      QCoreApplication::instance()->removeEventFilter(this);
    }
    return false;
  }
};

void MakeConversionsSlow() {
  static CrawlOnceTheWindowExists crawl;
  QCoreApplication::instance()->installEventFilter(&crawl);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(MakeConversionsSlow)
