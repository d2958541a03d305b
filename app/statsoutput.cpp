/*
 * Renders session figures, day figures and a row-by-row export as JSON, CSV or aligned text for
 * people. Each value becomes a TItem holding its JSON key, its label and its text in all three
 * forms. Object lays out a single record and Records a list of them, so FiguresOutput, DaysOutput
 * and ExportOutput only build item lists. Moments go out as ISO text with the UTC offset in JSON
 * and CSV, and as local time without an offset for people.
 */
#include "app/statsoutput.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "platform/system/codepage.h"
#include "platform/system/csvtext.h"
#include "platform/system/format.h"
#include "platform/system/jsontext.h"

namespace {

std::string Two(int value) { return Format("%02d", value); }

// Always 19 characters for four-digit years, so the time starts at offset 11.
std::string LocalText(int64_t seconds) {
  const TSystemTime t = UnixToLocalTime(seconds);
  return Format("%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
}

// Log rows hold ANSI text; it is turned into UTF-8 from the active code page before it reaches
// JSON or CSV.
std::string Utf8(const std::string& ansi) { return CodePageToUtf8(GetACP(), ansi); }


// One named value of an output: its JSON key, its label for people, and its text in both.
struct TItem {
  const char* Key;
  const char* Label;
  std::string Json;  // the JSON value (a number, or a quoted string)
  std::string Csv;   // the value in CSV (and the raw number)
  std::string Text;  // for people
};

// Durations stay raw seconds in JSON and CSV and read as days and a clock for people.
TItem Seconds(const char* key, const char* label, int64_t value) {
  return {key, label, std::to_string(value), std::to_string(value), DurationText(value)};
}
TItem Count(const char* key, const char* label, int64_t value) {
  return {key, label, std::to_string(value), std::to_string(value), std::to_string(value)};
}
// Two decimals in every form; only the people's text gets the percent sign.
TItem Percent(const char* key, const char* label, double value) {
  return {key, label, PercentText(value), PercentText(value), PercentText(value) + " %"};
}
TItem Moment(const char* key, const char* label, int64_t value) {
  return {key, label, JsonQuote(IsoDateTime(value)), IsoDateTime(value), LocalText(value)};
}
TItem Text(const char* key, const char* label, const std::string& utf8) {
  return {key, label, JsonQuote(utf8), utf8, utf8};
}

// Every value goes through CsvQuote; lines end with CR LF.
std::string CsvLine(const std::vector<std::string>& values) {
  std::string line;
  for (size_t i = 0; i < values.size(); ++i) line += (i ? "," : "") + CsvQuote(values[i]);
  return line + "\r\n";
}

// A list of records (items per record) in the form asked for: a JSON array, CSV with a
// header row, or columns for people.
std::string Records(const std::vector<std::vector<TItem>>& records, TOutputForm form) {
  std::string out;
  if (form == ofJson) {
    out += "[";
    for (size_t r = 0; r < records.size(); ++r) {
      out += r ? ",\n  {" : "\n  {";
      for (size_t i = 0; i < records[r].size(); ++i)
        out += (i ? ", " : "") + JsonQuote(records[r][i].Key) + ": " + records[r][i].Json;
      out += "}";
    }
    return out + (records.empty() ? "]" : "\n]");
  }
  // With no record there is no header either, so CSV and text are empty.
  if (records.empty()) return out;
  std::vector<std::string> header;
  // The header comes from the first record: keys for CSV, labels for people.
  for (const TItem& item : records.front()) header.push_back(form == ofCsv ? item.Key : item.Label);
  if (form == ofCsv) {
    out += CsvLine(header);
    for (const auto& record : records) {
      std::vector<std::string> values;
      for (const TItem& item : record) values.push_back(item.Csv);
      out += CsvLine(values);
    }
    return out;
  }
  // People: columns as wide as their widest text, separated by two blanks.
  std::vector<size_t> widths(header.size());
  for (size_t i = 0; i < header.size(); ++i) widths[i] = header[i].size();
  for (const auto& record : records)
    for (size_t i = 0; i < record.size() && i < widths.size(); ++i) widths[i] = std::max(widths[i], record[i].Text.size());
  auto row = [&](auto textOf) {
    std::string line;
    for (size_t i = 0; i < widths.size(); ++i) {
      std::string cell = textOf(i);
      // The last column is not padded, and blanks left at the end of a line are cut, so no line
      // ends in blanks.
      if (i + 1 < widths.size()) cell.resize(widths[i], ' ');
      line += (i ? "  " : "") + cell;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\n";
  };
  out += row([&](size_t i) { return header[i]; });
  for (const auto& record : records) out += row([&](size_t i) { return record[i].Text; });
  return out;
}

// One record as a JSON object, "key,value" CSV lines or "Label  text" lines.
std::string Object(const std::vector<TItem>& items, TOutputForm form) {
  std::string out;
  if (form == ofJson) {
    out += "{\n";
    for (size_t i = 0; i < items.size(); ++i)
      out += "  " + JsonQuote(items[i].Key) + ": " + items[i].Json + (i + 1 < items.size() ? ",\n" : "\n");
    return out + "}\n";
  }
  // CSV is one header row of keys and one row of values.
  if (form == ofCsv) return Records({items}, ofCsv);
  // Labels are padded to the longest plus two blanks: with "Log" and "Up time", every value starts
  // after 9 characters.
  size_t width = 0;
  for (const TItem& item : items) width = std::max(width, std::string(item.Label).size());
  for (const TItem& item : items) {
    std::string label = item.Label;
    label.resize(width + 2, ' ');
    out += label + item.Text + "\n";
  }
  return out;
}

// The end kinds as written in every form of the session export.
const char* EndName(TSessionEnd end) {
  switch (end) {
    case seClean: return "clean";
    case seCrash: return "crash";
    case seRunning: return "running";
    case seNotObserved: return "not_observed";
  }
  // Only a value outside the enum reaches this.
  return "";
}

}  // namespace

// The offset is in seconds east of UTC: -18000 gives "-05:00", 3600 gives "+01:00" and 0 gives
// "+00:00".
std::string IsoDateTime(int64_t seconds) {
  int32_t offset = 0;
  const TSystemTime t = UnixToLocalTime(seconds, &offset);
  const char sign = offset < 0 ? '-' : '+';
  const int32_t minutes = std::abs(offset) / 60;
  return Format("%04d-%02d-%02dT%02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second) + sign +
         Two(minutes / 60) + ":" + Two(minutes % 60);
}

// 90061 gives "1 day 01:01:01", 172800 gives "2 days 00:00:00" and -61 gives "-00:01:01"; below a
// day, only the clock is shown.
std::string DurationText(int64_t seconds) {
  const char* sign = seconds < 0 ? "-" : "";
  if (seconds < 0) seconds = -seconds;
  const int64_t days = seconds / 86400;
  std::string clock = Format("%02d:%02d:%02d", static_cast<int>(seconds % 86400 / 3600),
                             static_cast<int>(seconds % 3600 / 60), static_cast<int>(seconds % 60));
  if (days == 0) return sign + clock;
  return sign + std::to_string(days) + (days == 1 ? " day " : " days ") + clock;
}

// Fixed notation with two decimals; when to_chars fails, the text is "0.00".
std::string PercentText(double value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  return error == std::errc() ? std::string(buffer, end) : std::string("0.00");
}

std::string FiguresOutput(const TSessionFigures& f, const std::string& table, TOutputForm form) {
  // The order of the items is the order of the output; crashes per week is built by hand so its
  // text gets no percent sign.
  const std::vector<TItem> items{
      Text("table", "Log", table),
      Moment("from", "From", f.From),
      Moment("to", "To", f.To),
      Count("startups", "Startups", f.Startups),
      Count("clean_ends", "Clean ends", f.CleanEnds),
      Count("bad_ends", "Bad ends", f.BadEnds),
      Count("not_observed_ends", "Ends not observed", f.NotObservedEnds),
      Seconds("uptime_seconds", "Up time", f.Up),
      Percent("uptime_percent", "Up time of life", f.UpPercent),
      Seconds("downtime_seconds", "Down time", f.Down),
      Percent("downtime_percent", "Down time of life", f.DownPercent),
      Seconds("life_seconds", "Life", f.Life),
      Seconds("longest_uptime_seconds", "Longest up time", f.LongestUp),
      Seconds("average_uptime_seconds", "Average up time", f.AverageUp),
      Seconds("longest_downtime_seconds", "Longest down time", f.LongestDown),
      Seconds("average_downtime_seconds", "Average down time", f.AverageDown),
      Seconds("current_uptime_seconds", "Current up time", f.CurrentUp),
      Seconds("sleep_seconds", "Sleep", f.Sleep),
      {"crashes_per_week", "Crashes per week", PercentText(f.CrashesPerWeek), PercentText(f.CrashesPerWeek),
       PercentText(f.CrashesPerWeek)},
      Seconds("longest_session_without_crash_seconds", "Longest session without a crash", f.LongestWithoutCrash),
      Seconds("not_observed_seconds", "Not observed", f.NotObserved),
      Count("not_observed_stretches", "Stretches not observed", f.NotObservedStretches),
      Count("unreadable_rows", "Unreadable rows", f.UnreadableRows),
  };
  return Object(items, form);
}

std::string DaysOutput(const std::vector<TDayFigures>& days, TOutputForm form) {
  std::vector<std::vector<TItem>> records;
  for (const TDayFigures& day : days) {
    const std::string date = Format("%04d-%02d-%02d", day.Year, day.Month, day.Day);
    records.push_back({Text("date", "Date", date), Moment("first_start", "First start", day.FirstStart),
                       Moment("last_end", "Last end", day.LastEnd), Seconds("uptime_seconds", "Up time", day.Up),
                       Count("sessions", "Sessions", day.Sessions), Count("bad_ends", "Bad ends", day.BadEnds)});
    // People read the day's times without the date they already have.
    records.back()[1].Text = LocalText(day.FirstStart).substr(11);
    records.back()[2].Text = LocalText(day.LastEnd).substr(11);
    // A day's last end at the following midnight would read as the next day's 00:00:00, so people
    // see 24:00:00 instead.
    if (UnixToLocalTime(day.LastEnd).Day != day.Day) records.back()[2].Text = "24:00:00";
  }
  std::string out = Records(records, form);
  // Records leaves a JSON array without a final newline; this adds it.
  return form == ofJson ? out + "\n" : out;
}

std::string ExportOutput(const std::vector<TLogRow>& rows, const TSessionHistory& history, TOutputForm form) {
  std::vector<std::vector<TItem>> rowRecords;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Rows beyond the history's vectors count as unreadable and as outside any session.
    const std::optional<int64_t> at = i < history.RowTimes.size() ? history.RowTimes[i] : std::nullopt;
    const int32_t session = i < history.RowSessions.size() ? history.RowSessions[i] : 0;
    // An unreadable row's moment is null in JSON, empty in CSV and "(unreadable)" for people; a
    // row outside any session gets null or blanks in the same way.
    TItem moment = at ? Moment("timestamp", "Read as", *at) : TItem{"timestamp", "Read as", "null", "", "(unreadable)"};
    TItem owner = session ? Count("session", "Session", session) : TItem{"session", "Session", "null", "", ""};
    rowRecords.push_back({Text("date", "Date", Utf8(rows[i].Datum)), Text("time", "Time", Utf8(rows[i].Tijd)),
                          Text("remark", "Remark", Utf8(rows[i].Remark)), moment, owner});
  }
  // CSV carries only the rows, since one header fits only one kind of record.
  if (form == ofCsv) return Records(rowRecords, ofCsv);
  std::vector<std::vector<TItem>> sessionRecords;
  for (size_t i = 0; i < history.Sessions.size(); ++i) {
    const TSession& s = history.Sessions[i];
    int64_t slept = 0;
    for (const TStretch& sleep : s.Sleeps) slept += sleep.To - sleep.From;
    // Sessions are numbered from 1, as in RowSessions; up time subtracts the session's whole
    // sleep.
    sessionRecords.push_back({Count("session", "Session", static_cast<int64_t>(i + 1)), Moment("start", "Start", s.Start),
                              Moment("end", "End", s.End), Text("end_kind", "End", EndName(s.EndKind)),
                              Seconds("uptime_seconds", "Up time", s.End - s.Start - slept),
                              Seconds("sleep_seconds", "Sleep", slept)});
  }
  // JSON wraps both arrays and the count of unreadable rows in one object.
  if (form == ofJson)
    return "{\n\"rows\": " + Records(rowRecords, ofJson) + ",\n\"sessions\": " + Records(sessionRecords, ofJson) +
           ",\n\"unreadable_rows\": " + std::to_string(history.UnreadableRows.size()) + "\n}\n";
  // For people, the two tables follow each other with a blank line between them.
  return Records(rowRecords, ofText) + "\n" + Records(sessionRecords, ofText);
}
