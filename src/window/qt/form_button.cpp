#include "form_button.h"

#include <QKeyEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace korvane::window {

FormButton::FormButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  // Not a default button: Return in a name box presses nothing.
  setAutoDefault(false);
}

void FormButton::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && !event->isAutoRepeat()) {
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

void FormButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Styles draw the ring only after a focus change by the keyboard; a button
  // that got the focus back from a closed dialog or a new window has it too.
  if (hasFocus()) option.state |= QStyle::State_KeyboardFocusChange;
  painter.drawControl(QStyle::CE_PushButton, option);
}

}  // namespace korvane::window
