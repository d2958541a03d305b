// Date and time values of the framework: TDateTime counts days since 30 December 1899, its
// fraction the time of day. Fields exchange dates with the table engine as day numbers (day 1
// = 1 January of year 1) and date-times as time stamps (day number * 86,400,000 + milliseconds
// since midnight); the conversions and the text forms used by field getters and setters live
// here. Text forms are ISO 8601: "YYYY-MM-DD", "hh:mm:ss" (".zzz" when there are
// milliseconds) and "YYYY-MM-DD hh:mm:ss".
#pragma once

#include <cstdint>
#include <string>

using TDateTime = double;

// The last day number of the dates fields take: 9999-12-31.
inline constexpr int32_t kLastDayNumber = 3652059;

TDateTime DayNumberToDateTime(int32_t dayNumber);
// The day number of the date part (the day the value falls in); 0 for a value outside years
// 1 to 9999, whose text is "0000-00-00".
int32_t DateTimeToDayNumber(TDateTime value);
// Milliseconds since midnight of the time part (0 to 86,399,999).
int32_t DateTimeToMilliseconds(TDateTime value);
double DateTimeToStamp(TDateTime value);
TDateTime StampToDateTime(double stamp);

std::string DateToText(TDateTime value);
std::string TimeToText(TDateTime value);
std::string DateTimeToText(TDateTime value);
// Each accepts its text form exactly (surrounding blanks allowed); a date also as "YYYYMMDD".
// False for anything else, an impossible date or time included.
bool TryTextToDate(const std::string& text, TDateTime& value);
bool TryTextToTime(const std::string& text, TDateTime& value);
bool TryTextToDateTime(const std::string& text, TDateTime& value);
