// Saves a screenshot of the converter window, as shown on the screen, with
// example names in its boxes. Run under an X server (scripts/screenshot).
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "Unit1.h"
#include "startup.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_screenshot OUTPUT.png\n");
    return 2;
  }
  const QString output = QString::fromLocal8Bit(argv[1]);
  int programOnlyCount = 1;
  korvane::window::Application application(programOnlyCount, argv);
  korvane::window::InitializeApplication(application);
  TForm1 form;
  form.Edit1->setText(QStringLiteral("/home/user/コルヴァネ/data.mdt"));
  form.Edit2->setText(QStringLiteral("/home/user/コルヴァネ/data-release.mdt"));
  form.show();
  int status = 1;
  QTimer::singleShot(500, [&] {
    const QRect area = form.frameGeometry();
    const QPixmap shot =
        form.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    status = shot.save(output) ? 0 : 1;
    QCoreApplication::quit();
  });
  QCoreApplication::exec();
  return status;
}
