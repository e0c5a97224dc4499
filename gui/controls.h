#pragma once
// The panel's buttons and selectors: a label that does not fit is
// drawn elided ("Maximum input color ra…"), never cut off mid-letter; the full text stays in
// text() and the tooltip.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace tavrix {

class PanelButton : public QPushButton {
 public:
  PanelButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}
  // What paintEvent draws: text(), elided to the width the style leaves for it.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Enter and Return click the focused button, as Space does.
  void keyPressEvent(QKeyEvent* event) override;
};

// A selector whose open list is as wide as its widest item, however narrow the selector.
class Selector : public QComboBox {
 public:
  explicit Selector(QWidget* parent);
  void showPopup() override;
};

// Elides only while it has no focus: while being edited it scrolls, as any edit field does.
class ElidingLineEdit : public QLineEdit {
 public:
  explicit ElidingLineEdit(QWidget* parent) : QLineEdit(parent) {}
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect textRect() const;
};

}  // namespace tavrix
