#pragma once
// FitScroll: a scroll area that asks to be as tall as its content (QScrollArea's own hint
// stops at 24 lines), so a sheet grows to its height cap before it scrolls. setMaxHint caps
// the hint itself. With setMeasuresAtWidth, content that wraps (a flow of chips) is
// measured at the width the area is given, and the area grows no taller than that.
// sheetScroll wraps a sheet's body in one, as every sheet does.

#include <QScrollArea>
#include <algorithm>

class FitScroll : public QScrollArea {
public:
  using QScrollArea::QScrollArea;
  QSize sizeHint() const override {
    const QSize inner = widget() ? widget()->sizeHint() : QSize();
    const int frame = 2 * frameWidth();
    return {inner.width() + frame, std::min(inner.height() + frame, maxHeight_)};
  }
  bool hasHeightForWidth() const override {
    return atWidth_ && widget() && widget()->hasHeightForWidth();
  }
  int heightForWidth(int width) const override {
    if (!hasHeightForWidth()) return -1;
    const int frame = 2 * frameWidth();
    return std::min(widget()->heightForWidth(std::max(1, width - frame)) + frame, maxHeight_);
  }
  void setMaxHint(int h) { maxHeight_ = h; }
  void setMeasuresAtWidth(bool on) {
    atWidth_ = on;
    QSizePolicy p = sizePolicy();
    p.setVerticalPolicy(on ? QSizePolicy::Maximum : QSizePolicy::Expanding);
    p.setHeightForWidth(on);
    setSizePolicy(p);
  }

private:
  int maxHeight_ = 4000;
  bool atWidth_ = false;
};

// A sheet's body in a FitScroll that never scrolls sideways and lies on the sheet's colour.
inline FitScroll* sheetScroll(QWidget* content, QWidget* parent = nullptr) {
  auto* scroll = new FitScroll(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(content);
  content->setAutoFillBackground(false);  // after setWidget, which turns the fill on
  return scroll;
}
