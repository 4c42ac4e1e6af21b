// The push button of the program's windows, as keyboard users expect it:
// Return and Enter press the button that has the focus (there is no default
// button), and the focus ring shows whenever it has the focus.
#pragma once

#include <QPushButton>

namespace korvane::window {

class FormButton : public QPushButton {
 public:
  FormButton(const QString& text, QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace korvane::window
