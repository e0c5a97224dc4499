#pragma once
// The area above the panel, showing the result picture at the largest 320:200 size that fits.
#include <QImage>
#include <QRect>
#include <QWidget>

#include <memory>

#include "convert/picture.h"

namespace tavrix {

// The picture as a QImage (Format_RGB32), or a null image when there is no memory for it.
QImage toImage(const Picture& picture);

// The picture's rectangle in an area `width` wide and `height` high: full width first,
// full height if that is too tall, centred; each size rounded to nearest.
QRect previewRect(int width, int height);

class PreviewArea : public QWidget {
 public:
  explicit PreviewArea(QWidget* parent) : QWidget(parent) {}

  // Shows `picture` (nullptr: nothing) at once; every state of a conversion gets its paint.
  void setPicture(std::shared_ptr<const Picture> picture);
  const std::shared_ptr<const Picture>& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The preview holds the focus while a job runs and shows no sign of it: no repaint.
  void focusInEvent(QFocusEvent*) override {}
  void focusOutEvent(QFocusEvent*) override {}

 private:
  std::shared_ptr<const Picture> picture_;
};

}  // namespace tavrix
