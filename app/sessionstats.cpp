/*
 * Turns a session history into figures over a range and into per-day figures. Clip cuts each
 * session that touches the range to the range's bounds, along with its sleeps, and sorts the
 * pieces by start. ComputeFigures and ComputeDays both work on those pieces alone. The gaps
 * between pieces become down time, or time not observed after an end the log did not see.
 */
#include "app/sessionstats.h"

#include <algorithm>
#include <climits>
#include <map>

namespace {

constexpr int64_t kSecondsPerWeek = 7 * 86400;

// A session cut to the range.
struct TPiece {
  int64_t Start = 0, End = 0;
  TSessionEnd EndKind = seRunning;
  bool EndInRange = true;  // false when the range cut the session's end off
  bool Current = false;    // the session that runs now
  std::vector<TStretch> Sleeps;

  int64_t Slept() const {
    int64_t total = 0;
    for (const TStretch& sleep : Sleeps) total += sleep.To - sleep.From;
    return total;
  }
  // Sleep overlapping [from, to), with each stretch clamped at zero; a stretch 100..200 within
  // 150..300 adds 50.
  int64_t SleptWithin(int64_t from, int64_t to) const {
    int64_t total = 0;
    for (const TStretch& sleep : Sleeps) total += std::max<int64_t>(0, std::min(to, sleep.To) - std::max(from, sleep.From));
    return total;
  }
  int64_t Up() const { return End - Start - Slept(); }
};

struct TClipped {
  std::vector<TPiece> Pieces;  // sorted by start
  int64_t From = 0, To = 0;
};

TClipped Clip(const TSessionHistory& history, const TStatsRange& range) {
  TClipped clipped;
  const int64_t from = range.From.value_or(INT64_MIN), to = range.To.value_or(INT64_MAX);
  for (size_t i = 0; i < history.Sessions.size(); ++i) {
    const TSession& session = history.Sessions[i];
    // A session of no length counts where it starts.
    const bool inside = session.End > session.Start ? session.End > from && session.Start < to
                                                    : session.Start >= from && session.Start < to;
    if (!inside) continue;
    TPiece piece;
    // A session 100..500 in the range [200, 300) gives the piece 200..300 with EndInRange false,
    // so its end kind is counted nowhere.
    piece.Start = std::max(session.Start, from);
    piece.End = std::min(session.End, to);
    piece.EndKind = session.EndKind;
    piece.EndInRange = session.End <= to;
    // Only the last session of the history can be the current one, and only while it still runs
    // and the range did not cut it off.
    piece.Current = session.EndKind == seRunning && i + 1 == history.Sessions.size() && piece.EndInRange;
    for (const TStretch& sleep : session.Sleeps) {
      // Sleeps follow the piece's bounds; a stretch wholly outside gives To <= From and is
      // dropped.
      TStretch cut{std::max(sleep.From, piece.Start), std::min(sleep.To, piece.End)};
      if (cut.To > cut.From) piece.Sleeps.push_back(cut);
    }
    clipped.Pieces.push_back(std::move(piece));
  }
  std::stable_sort(clipped.Pieces.begin(), clipped.Pieces.end(),
                   [](const TPiece& a, const TPiece& b) { return a.Start < b.Start; });
  // Without a given start, the range begins at the first piece; with no pieces and no bounds, both
  // ends stay 0.
  if (range.From) clipped.From = *range.From;
  else if (!clipped.Pieces.empty()) clipped.From = clipped.Pieces.front().Start;
  if (range.To) {
    clipped.To = *range.To;
  } else {
    clipped.To = clipped.From;
    for (const TPiece& piece : clipped.Pieces) clipped.To = std::max(clipped.To, piece.End);
  }
  return clipped;
}

bool EndedInRange(const TPiece& piece, TSessionEnd kind) { return piece.EndInRange && piece.EndKind == kind; }

}  // namespace

TSessionFigures ComputeFigures(const TSessionHistory& history, const TStatsRange& range) {
  const TClipped clipped = Clip(history, range);
  const std::vector<TPiece>& pieces = clipped.Pieces;
  TSessionFigures f;
  f.From = clipped.From;
  f.To = clipped.To;
  f.UnreadableRows = static_cast<int32_t>(history.UnreadableRows.size());
  f.Startups = static_cast<int32_t>(pieces.size());

  auto addDown = [&f](int64_t gap) {
    if (gap <= 0) return;
    f.Down += gap;
    f.LongestDown = std::max(f.LongestDown, gap);
  };
  auto addNotObserved = [&f](int64_t gap) {
    if (gap <= 0) return;
    f.NotObserved += gap;
    ++f.NotObservedStretches;
  };
  for (size_t i = 0; i < pieces.size(); ++i) {
    const TPiece& piece = pieces[i];
    f.CleanEnds += EndedInRange(piece, seClean);
    f.BadEnds += EndedInRange(piece, seCrash);
    f.NotObservedEnds += EndedInRange(piece, seNotObserved);
    const int64_t up = piece.Up();
    f.Up += up;
    f.Sleep += piece.Slept();
    f.LongestUp = std::max(f.LongestUp, up);
    // Chosen by end kind alone, so a crashed session whose crash the range cut off still does not
    // count here.
    if (piece.EndKind != seCrash) f.LongestWithoutCrash = std::max(f.LongestWithoutCrash, up);
    if (piece.Current) f.CurrentUp = up;
    // The gap after the last piece runs to a given end; without one, or for the current session
    // (whose end is now), it is zero. With To 1000, a clean end at 800 adds 200 of down time.
    const int64_t next = i + 1 < pieces.size() ? pieces[i + 1].Start : (range.To && !piece.Current ? clipped.To : piece.End);
    // Only a not-observed end inside the range makes its gap not observed; a gap after a crash or
    // a clean end is down time.
    if (EndedInRange(piece, seNotObserved)) addNotObserved(next - piece.End);
    else addDown(next - piece.End);
  }
  // With a given start, the lead-in before the first piece is down time; with no pieces, the whole
  // range is.
  if (range.From) addDown((pieces.empty() ? clipped.To : pieces.front().Start) - clipped.From);

  f.Life = f.Up + f.Down;
  if (f.Life > 0) {
    f.UpPercent = 100.0 * static_cast<double>(f.Up) / static_cast<double>(f.Life);
    f.DownPercent = 100.0 * static_cast<double>(f.Down) / static_cast<double>(f.Life);
  }
  if (f.Startups > 0) f.AverageUp = f.Up / f.Startups;
  if (f.Startups > 1) f.AverageDown = f.Down / (f.Startups - 1);
  // Bad ends scaled to a week of the range: 2 crashes over 14 days give 1.00.
  if (clipped.To > clipped.From)
    f.CrashesPerWeek = f.BadEnds * static_cast<double>(kSecondsPerWeek) / static_cast<double>(clipped.To - clipped.From);
  return f;
}

namespace {

// Local midnight of the day holding `at`, and of the day after.
void DayAround(int64_t at, TSystemTime& day, int64_t& midnight, int64_t& nextMidnight) {
  // Local midnight comes from the local date with the clock zeroed. The next one comes from the
  // day number plus one rather than from adding 86400, so a day with a change of clocks ends at
  // its own next midnight.
  day = UnixToLocalTime(at);
  day.Hour = day.Minute = day.Second = day.Millisecond = 0;
  midnight = LocalToUnixTime(day);
  int32_t number = 0;
  TryEncodeDate(day.Year, day.Month, day.Day, number);
  TSystemTime next;
  DecodeDate(number + 1, next.Year, next.Month, next.Day);
  nextMidnight = LocalToUnixTime(next);
  if (nextMidnight <= at) nextMidnight = at + 1;  // never loop on a broken time zone
}

}  // namespace

std::vector<TDayFigures> ComputeDays(const TSessionHistory& history, const TStatsRange& range) {
  std::map<int64_t, TDayFigures> days;  // by local midnight
  for (const TPiece& piece : Clip(history, range).Pieces) {
    int64_t from = piece.Start;
    // Runs at least once, so a piece of no length still counts for its day; a piece from 22:00 to
    // 02:00 adds 2 hours (less sleep) to each of two days.
    do {
      TSystemTime date;
      int64_t midnight = 0, next = 0;
      DayAround(from, date, midnight, next);
      const int64_t to = std::min(piece.End, next);
      auto [entry, added] = days.try_emplace(midnight);
      TDayFigures& day = entry->second;
      if (added) {
        day.Year = date.Year, day.Month = date.Month, day.Day = date.Day;
        day.FirstStart = from;
        day.LastEnd = to;
      }
      day.FirstStart = std::min(day.FirstStart, from);
      day.LastEnd = std::max(day.LastEnd, to);
      day.Up += to - from - piece.SleptWithin(from, to);
      ++day.Sessions;
      // Only the slice holding the piece's end can meet it; a crash exactly at midnight counts on
      // the day before, since that slice already ends there.
      if (to == piece.End && EndedInRange(piece, seCrash)) ++day.BadEnds;
      from = next;
    } while (from < piece.End);
  }
  std::vector<TDayFigures> result;
  result.reserve(days.size());
  for (auto& [midnight, day] : days) result.push_back(day);
  return result;
}
