// Handles the modal dialogs that a click opens, as a user would.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <ostream>

// Lets GoogleTest print Qt's strings and points readably.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QPoint& point, std::ostream* out) {
  *out << '(' << point.x() << ", " << point.y() << ')';
}

namespace korvane::test {

// Runs `action`, which may open modal dialogs, and hands each dialog that
// shows to `handle`, which must close it (a dialog left open is a failure). Returns how many
// dialogs showed.
inline int WithModalDialogs(const std::function<void()>& action,
                            const std::function<void(QWidget*)>& handle) {
  int shown = 0;
  QWidget* current = nullptr;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) current = nullptr;
    if (modal == nullptr || modal == current) return;
    current = modal;
    ++shown;
    handle(modal);
    // A handler that failed part-way must not leave the test waiting forever.
    if (modal->isVisible()) {
      ADD_FAILURE() << "the handler left the dialog open";
      modal->close();
    }
  });
  poll.start();
  action();
  poll.stop();
  return shown;
}

}  // namespace korvane::test
