/*
 * Draws a white widget that shows, top to bottom, the text lines, the caption and the unit in the
 * system's fixed-pitch font, then bars in the height that is left above a row of labels. SetText
 * also updates the geometry, because the preferred height depends on the line count; SetBars only
 * repaints.
 */
#include "platform/forms/barchart.h"

#include <algorithm>

#include <QFontDatabase>
#include <QPainter>

#include "platform/forms/qtext.h"

namespace {
constexpr int kMargin = 8, kChartHeight = 160, kLabelHeight = 16, kMarkHeight = 5;
}  // namespace

TBarChart::TBarChart(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::white);
  colours.setColor(QPalette::WindowText, Qt::black);
  setPalette(colours);
}

void TBarChart::SetText(const std::vector<std::string>& lines) {
  Text_ = lines;
  updateGeometry();
  update();
}

void TBarChart::SetBars(const std::vector<TBar>& bars, const std::string& caption, const std::string& valueUnit,
                        double scale) {
  Bars_ = bars;
  Caption_ = caption;
  ValueUnit_ = valueUnit;
  Scale_ = scale;
  update();
}

QSize TBarChart::sizeHint() const {
  const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Example: with a line spacing of 15 and 2 text lines the height is 24 + 15*4 + 160 + 16 = 260;
  // the 2 extra lines are the caption and the unit.
  return QSize(560, kMargin * 3 + metrics.lineSpacing() * (static_cast<int>(Text_.size()) + 2) + kChartHeight +
                        kLabelHeight);
}

void TBarChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  painter.setFont(fixed);
  const QFontMetrics metrics(fixed);
  int y = kMargin;
  for (const std::string& line : Text_) {
    painter.drawText(kMargin, y + metrics.ascent(), AnsiToQString(line));
    y += metrics.lineSpacing();
  }
  y += kMargin;
  painter.drawText(kMargin, y + metrics.ascent(), AnsiToQString(Caption_));
  y += metrics.lineSpacing();
  painter.drawText(kMargin, y + metrics.ascent(), AnsiToQString(ValueUnit_));
  y += metrics.lineSpacing();

  // The chart fills what is left of the widget above the labels.
  const int bottom = height() - kMargin - kLabelHeight;
  const int top = y + kMarkHeight + 2;
  // The left edge leaves room for two-character axis numbers plus 6 pixels.
  const int left = kMargin + metrics.horizontalAdvance("00") + 6, right = width() - kMargin;
  if (Bars_.empty() || bottom <= top || right <= left) return;
  double largest = Scale_;
  for (const TBar& bar : Bars_) largest = std::max(largest, bar.Value);
  // Scale is a floor for the axis top; when it and all values are 0 or below, 1 avoids dividing by
  // zero.
  if (largest <= 0) largest = 1;

  painter.setPen(QColor(200, 200, 200));
  for (int step = 0; step <= 4; ++step) {
    // Five grid lines, at 0, 1/4, 1/2, 3/4 and all of the chart height, each with its value.
    const int at = bottom - (bottom - top) * step / 4;
    painter.drawLine(left, at, right, at);
    painter.setPen(Qt::black);
    painter.drawText(kMargin, at + metrics.ascent() / 2, QString::number(largest * step / 4, 'g', 3));
    painter.setPen(QColor(200, 200, 200));
  }
  painter.setPen(Qt::black);

  const double slot = static_cast<double>(right - left) / static_cast<double>(Bars_.size());
  // Example: a 20-pixel slot with "00.00" 35 pixels wide gives 39 / 20 = 1, plus 1, so every 2nd
  // bar is labelled.
  const int labelEvery = std::max(1, static_cast<int>((metrics.horizontalAdvance("00.00") + 4) / std::max(slot, 1.0)) + 1);
  for (size_t i = 0; i < Bars_.size(); ++i) {
    const TBar& bar = Bars_[i];
    const int x = left + static_cast<int>(slot * static_cast<double>(i)) + 1;
    const int w = std::max(1, static_cast<int>(slot) - 2);
    // Negative values clamp to no bar.
    const int h = static_cast<int>((bottom - top) * std::clamp(bar.Value / largest, 0.0, 1.0));
    painter.fillRect(x, bottom - h, w, h, QColor(70, 110, 170));
    if (bar.Marked) painter.fillRect(x, bottom - h - kMarkHeight, w, kMarkHeight, QColor(200, 30, 30));
    if (i % static_cast<size_t>(labelEvery) == 0)
      painter.drawText(x, bottom + metrics.ascent() + 2, AnsiToQString(bar.Label));
  }
}
