// TStatsForm: the statistics window. It shows the figures of the whole log and a chart of the
// up time of each of the last 30 days (hours; a red mark on a day with a bad end), read from
// the table (read-only, beside the window that holds it) each time it is shown. F1 opens its
// help topic. The window belongs to the application (made once, then shown again).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/sessionread.h"
#include "platform/forms/form.h"

class TBarChart;

class TStatsForm : public TForm {
 public:
  static constexpr int32_t kHelpStatistics = 1400;
  static constexpr int kDaysShown = 30;

  explicit TStatsForm(TApplication& application);

  TBarChart* Chart1 = nullptr;  // owned by the window

  // Reads the log table and shows its figures as of `now` (seconds since 1970).
  void ShowLog(const std::string& tableFileName, const std::vector<TDateTimeFormats>& formats, int64_t now);
  // Shows the figures of a history read already.
  void ShowHistory(const TSessionHistory& history, const std::string& tableFileName, int64_t now);

  void FormKeyDown(uint16_t& key, TShiftState shift);
};
