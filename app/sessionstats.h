// The figures and the days of a session history, over a range of time.
//
// Figures follow tuptime's definitions over the sessions i = 1..N that lie in the range,
// sorted by start (start s, end e, up = e - s less the sleep inside, down_i = s_{i+1} - e_i):
// startups N; clean and bad ends (the running session counts in neither, nor does an end the
// log did not observe); up time U = sum of up (the running session included); down time D =
// sum of down; life = U + D; the up and down percentages of life; longest and average up
// (U / N), longest and average down (D / (N - 1)); current up time. Beside them what this log
// alone knows: sleep, crashes per week of the range, the longest session that did not end in
// a crash, and the stretches not observed (after a session whose end the log does not show,
// up to the next start), which are neither up nor down.
//
// The range clips sessions to [From, To). Without a given start it begins at the first
// session's start; without a given end it ends at the last session's end (now, while one
// runs). With a given start, the time from it to the first session is down time (the machine
// was not in use then), and likewise from the last end to a given end.
//
// Days split every session at local midnight: per calendar day the first start, the last end,
// the up time within the day, the sessions that touch it and the bad ends in it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/sessionread.h"

struct TStatsRange {
  std::optional<int64_t> From, To;  // seconds since 1970
};

struct TSessionFigures {
  int64_t From = 0, To = 0;  // the range the figures cover
  int32_t Startups = 0;
  int32_t CleanEnds = 0, BadEnds = 0, NotObservedEnds = 0;
  int64_t Up = 0, Down = 0, Life = 0;
  double UpPercent = 0, DownPercent = 0;
  int64_t LongestUp = 0, AverageUp = 0;
  int64_t LongestDown = 0, AverageDown = 0;
  int64_t CurrentUp = 0;  // the running session's (0 when none runs)
  int64_t Sleep = 0;
  double CrashesPerWeek = 0;
  int64_t LongestWithoutCrash = 0;
  int64_t NotObserved = 0;
  int32_t NotObservedStretches = 0;
  int32_t UnreadableRows = 0;
};

struct TDayFigures {
  int Year = 0, Month = 0, Day = 0;
  int64_t FirstStart = 0, LastEnd = 0;  // seconds since 1970
  int64_t Up = 0;
  int32_t Sessions = 0, BadEnds = 0;
};

TSessionFigures ComputeFigures(const TSessionHistory& history, const TStatsRange& range);
// The days with any session in the range, in date order.
std::vector<TDayFigures> ComputeDays(const TSessionHistory& history, const TStatsRange& range);
