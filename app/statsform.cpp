/*
 * Builds the statistics window around a bar chart and fills it. ShowLog reads the table's rows,
 * turns them into sessions with the recorded formats and hands them to ShowHistory. ShowHistory
 * lists the whole log's figures as text lines on the chart and sets one bar per day for the
 * kDaysShown days ending today.
 */
#include "app/statsform.h"

#include "app/sessionstats.h"
#include "app/statsoutput.h"
#include "app/uptally_str.h"
#include "platform/forms/application.h"
#include "platform/forms/barchart.h"
#include "platform/system/format.h"

namespace {
constexpr int32_t kClientWidth = 600, kClientHeight = 560;
}  // namespace

TStatsForm::TStatsForm(TApplication& application) : TForm(application) {
  SetCaption(UptallyStr::StatsCaption);
  Position = poDesktopCenter;
  KeyPreview = true;
  Chart1 = new TBarChart(this);
  setCentralWidget(Chart1);
  SetClientSize(kClientWidth, kClientHeight);
  OnKeyDown = [this](uint16_t& key, TShiftState shift) { FormKeyDown(key, shift); };
}

void TStatsForm::ShowLog(const std::string& tableFileName, const std::vector<TDateTimeFormats>& formats, int64_t now) {
  ShowHistory(ReadSessions(ReadLogTable(tableFileName), TLogTimeReader(formats), now), tableFileName, now);
}

void TStatsForm::ShowHistory(const TSessionHistory& history, const std::string& tableFileName, int64_t now) {
  std::vector<std::string> lines;
  // An empty range, so the figures run from the first session's start to the last one's end.
  const std::string text = FiguresOutput(ComputeFigures(history, TStatsRange()), tableFileName, ofText);
  // Splits at each newline; a text that ends in one gives no empty last line.
  for (size_t from = 0; from < text.size();) {
    const size_t end = text.find('\n', from);
    lines.push_back(text.substr(from, end - from));
    from = end == std::string::npos ? text.size() : end + 1;
  }
  Chart1->SetText(lines);

  // The last 30 days up to today, each with its bar (0 for a day without a session).
  TSystemTime today = UnixToLocalTime(now);
  // Day numbers bound the range from the first day's local midnight to the midnight after today,
  // so ComputeDays returns only those days.
  int32_t last = 0;
  TryEncodeDate(today.Year, today.Month, today.Day, last);
  TSystemTime first;
  DecodeDate(last - kDaysShown + 1, first.Year, first.Month, first.Day);
  TSystemTime after;
  DecodeDate(last + 1, after.Year, after.Month, after.Day);
  const std::vector<TDayFigures> days =
      ComputeDays(history, TStatsRange{LocalToUnixTime(first), LocalToUnixTime(after)});
  std::vector<TBar> bars;
  for (int32_t number = last - kDaysShown + 1; number <= last; ++number) {
    TBar bar;
    int year = 0, month = 0, day = 0;
    DecodeDate(number, year, month, day);
    bar.Label = Format("%02d-%02d", month, day);
    for (const TDayFigures& figures : days)
      if (figures.Year == year && figures.Month == month && figures.Day == day) {
        // Up seconds as hours: 5400 gives 1.5.
        bar.Value = static_cast<double>(figures.Up) / 3600.0;
        bar.Marked = figures.BadEnds > 0;
      }
    bars.push_back(bar);
  }
  Chart1->SetBars(bars, UptallyStr::StatsChartCaption, UptallyStr::StatsChartUnit, 24);
}

void TStatsForm::FormKeyDown(uint16_t& key, TShiftState /*shift*/) {
  if (key == VK_F1) App().HelpContext(kHelpStatistics);
}
