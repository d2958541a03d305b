/*
 * Keeps a newest-first list of date and time formats under numbered keys in the ini's log section,
 * and reads the metrics folder. RecordLogFormats reads the current list, moves the given formats
 * to the front, trims the list and rewrites every slot in one update.
 */
#include "app/logsettings.h"

#include "app/uptally_str.h"
#include "platform/forms/inifiles.h"
#include "platform/system/paths.h"

namespace {
// Index 0 uses the bare key and later indexes add a number from 2: "Date", "Date2", … "Date5".
std::string Numbered(const char* key, int index) { return index == 0 ? key : key + std::to_string(index + 1); }
}  // namespace

std::vector<TDateTimeFormats> RecordedLogFormats(const std::string& iniFileName) {
  std::vector<TDateTimeFormats> recorded;
  if (!FileExists(iniFileName)) return recorded;
  TIniFile ini(iniFileName);
  for (int i = 0; i < kRecordedFormatsKept; ++i) {
    TDateTimeFormats formats;
    formats.Locale = ini.ReadString(UptallyStr::LogSection, Numbered("Locale", i), "");
    formats.ShortDate = ini.ReadString(UptallyStr::LogSection, Numbered("Date", i), "");
    formats.LongTime = ini.ReadString(UptallyStr::LogSection, Numbered("Time", i), "");
    // Reading stops at the first slot lacking a date or time, so slots after a gap are never
    // returned.
    if (formats.ShortDate.empty() || formats.LongTime.empty()) break;
    recorded.push_back(formats);
  }
  return recorded;
}

void RecordLogFormats(const std::string& iniFileName, const TDateTimeFormats& formats) {
  std::vector<TDateTimeFormats> recorded = RecordedLogFormats(iniFileName);
  auto same = [&](const TDateTimeFormats& other) {
    return other.Locale == formats.Locale && other.ShortDate == formats.ShortDate && other.LongTime == formats.LongTime;
  };
  // When the given formats are already the newest, the file is not touched at all.
  if (!recorded.empty() && same(recorded.front())) return;
  // An older copy of the same formats is removed, so each appears only once after moving to the
  // front.
  std::erase_if(recorded, same);
  recorded.insert(recorded.begin(), formats);
  if (recorded.size() > kRecordedFormatsKept) recorded.resize(kRecordedFormatsKept);
  TIniFile ini(iniFileName);
  ini.BeginUpdate();
  for (size_t i = 0; i < recorded.size(); ++i) {
    const int index = static_cast<int>(i);
    ini.WriteString(UptallyStr::LogSection, Numbered("Locale", index), recorded[i].Locale);
    ini.WriteString(UptallyStr::LogSection, Numbered("Date", index), recorded[i].ShortDate);
    ini.WriteString(UptallyStr::LogSection, Numbered("Time", index), recorded[i].LongTime);
  }
  ini.UpdateFile();
}

std::string MetricsFolder(const std::string& iniFileName) {
  if (!FileExists(iniFileName)) return std::string();
  // An unset key yields "", which WriteMetricsFile treats as no folder.
  return TIniFile(iniFileName).ReadString(UptallyStr::MetricsSection, UptallyStr::KeyTextfileDir, "");
}
