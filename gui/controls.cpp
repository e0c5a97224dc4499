#include "gui/controls.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyledItemDelegate>
#include <QStylePainter>

namespace tavrix {

QString PanelButton::shownText() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  // The style centres the label in the contents rectangle, with no margin of its own.
  const int room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
  return fontMetrics().elidedText(text(), Qt::ElideRight, room);
}

void PanelButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text = shownText();
  painter.drawControl(QStyle::CE_PushButton, option);
}

void PanelButton::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

Selector::Selector(QWidget* parent) : QComboBox(parent) {
  // A plain list item, as a drop-down list has on Windows; the style's menu items would keep a
  // check-mark column free, and their size hint is not the width their text needs.
  setItemDelegate(new QStyledItemDelegate(this));
  // Should the list still be too wide for the screen, its items lose their ends, not middles.
  view()->setTextElideMode(Qt::ElideRight);
}

void Selector::showPopup() {
  QComboBox::showPopup();
  // The list is as wide as the selector; widened to its widest item, it stays on the screen.
  QAbstractItemView* list = view();
  QWidget* popup = list->window();
  const int missing = list->sizeHintForColumn(modelColumn()) - list->viewport()->width();
  if (missing <= 0) return;
  QRect wanted = popup->geometry().adjusted(0, 0, missing, 0);
  if (const QScreen* s = popup->screen()) {
    const QRect room = s->availableGeometry();
    if (wanted.right() > room.right()) wanted.moveRight(room.right());
    if (wanted.left() < room.left()) wanted.moveLeft(room.left());
  }
  popup->setGeometry(wanted);
}

// Where QLineEdit::paintEvent puts the text: the contents less the text margins, 2 px in from
// either side, one line high and centred.
QRect ElidingLineEdit::textRect() const {
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
  const int lineHeight = fontMetrics().height();
  constexpr int kMargin = 2;
  return QRect(r.x() + kMargin, r.y() + (r.height() - lineHeight + 1) / 2, r.width() - 2 * kMargin, lineHeight);
}

QString ElidingLineEdit::shownText() const {
  if (hasFocus()) return text();
  // The edit field scrolls once the text and its cursor, one pixel, no longer fit.
  const QRect r = textRect();
  if (fontMetrics().horizontalAdvance(text()) + 1 <= r.width()) return text();
  return fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
}

void ElidingLineEdit::paintEvent(QPaintEvent* event) {
  const QString shown = shownText();
  if (shown == text()) {
    QLineEdit::paintEvent(event);
    return;
  }
  QPainter painter(this);
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
  painter.setPen(palette().color(QPalette::Text));
  painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

}  // namespace tavrix
