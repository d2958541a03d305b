// TBarChart: a block of text lines above a bar chart, drawn with QPainter.
//
// The text (figures, one per line) is drawn in a fixed-pitch font; below it one bar per item,
// left to right, scaled to the largest value (or to Scale when that is larger), each with its
// label under it (every Nth label where they would overlap); a marked bar carries a red mark
// on top (for instance a day with a crash). Texts are in the ANSI code page.
#pragma once

#include <string>
#include <vector>

#include <QWidget>

struct TBar {
  std::string Label;
  double Value = 0;
  bool Marked = false;
};

class TBarChart : public QWidget {
 public:
  explicit TBarChart(QWidget* parent = nullptr);

  void SetText(const std::vector<std::string>& lines);
  // `caption` is drawn above the bars; `valueUnit` names the axis ("hours").
  void SetBars(const std::vector<TBar>& bars, const std::string& caption, const std::string& valueUnit, double scale);
  const std::vector<TBar>& Bars() const { return Bars_; }
  const std::vector<std::string>& Text() const { return Text_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<std::string> Text_;
  std::vector<TBar> Bars_;
  std::string Caption_;
  std::string ValueUnit_;
  double Scale_ = 0;
};
