// The program's fixed texts, exactly as they are written to the log, shown and stored.
#pragma once

namespace UptallyStr {
// The application's title, the main window's caption and the help file.
inline constexpr const char* Title = "Uptally";
inline constexpr const char* Caption = " Uptally";
inline constexpr const char* HelpFile = "UPTALLY.HLP";
inline constexpr const char* Version = "2";

// The log table and its fields.
inline constexpr const char* TableName = "UPTALLY.DBF";
inline constexpr const char* FieldDatum = "DATUM";
inline constexpr const char* FieldTijd = "TIJD";
inline constexpr const char* FieldRemark = "REMARK";
inline constexpr const char* TitleDate = "Date";
inline constexpr const char* TitleTime = "Time";
inline constexpr const char* TitleRemark = "Remark";

// Remarks of the log rows.
inline constexpr const char* RemarkCrash = "Crash";
inline constexpr const char* RemarkStarted = "Started";
inline constexpr const char* RemarkRunning = "Running";
inline constexpr const char* RemarkHeartbeat = "Running...";
inline constexpr const char* RemarkShutDown = "Shut Down";
inline constexpr const char* RemarkSuspended = "Suspended";
inline constexpr const char* RemarkResumed = "Resumed";

// The settings file: its name, its section, the keys as read and as written.
inline constexpr const char* IniName = "uptally.ini";
inline constexpr const char* IniSection = "MainForm";
inline constexpr const char* KeyFormTop = "Form_Top";
inline constexpr const char* KeyFormLeft = "Form_Left";
inline constexpr const char* KeyRows = "Rows";
inline constexpr const char* KeyRowsWritten = "Rows     ";
inline constexpr const char* KeyRunMode = "RunMode";
inline constexpr const char* KeyRunModeWritten = "RunMode  ";
inline constexpr const char* KeyHomePage = "HomePage";
inline constexpr const char* DefaultHomePage = "https://uptally.org/";
// The formats rows are written with, newest first (Locale, Date, Time; then Locale2 ...).
inline constexpr const char* LogSection = "Log";
// The folder of the metrics file for node_exporter's textfile collector ("": none).
inline constexpr const char* MetricsSection = "Metrics";
inline constexpr const char* KeyTextfileDir = "TextfileDir";

// Another program held the table from the start until the program stopped trying.
inline constexpr const char* TableHeldNotLogged =
    "The log %s is in use by another program, so this session is not logged";

// A log to read is not there.
inline constexpr const char* NoSuchLog = "%s does not exist";

// The program as a desktop application: its id (desktop entry, icon, metadata, autostart
// entry) and the name of its folders (share/uptally, ~/.local/share/uptally).
inline constexpr const char* DesktopId = "org.uptally.Uptally";
inline constexpr const char* DataName = "uptally";

// A log that is there but cannot be used (%s: the file; then the user's data folder).
inline constexpr const char* LogNotReadable =
    "The log %s cannot be read. Give yourself read and write access to it (chmod u+rw %s), "
    "or move it away to start a new log";
inline constexpr const char* LogNotWritable =
    "The log %s cannot be written. Make it and its folder writable for you, or move the log "
    "to %s";
inline constexpr const char* LogFolderNotMade = "The folder %s for the log cannot be made: %s";

// Starting with the session: the menu item, the autostart entry's comment and its errors.
inline constexpr const char* StartWithSession = "S&tart with the session";
inline constexpr const char* AutostartComment = "Keep a logbook of when this computer was in use";
inline constexpr const char* AutostartNotRemoved = "The autostart entry %s cannot be removed: %s";
inline constexpr const char* FolderNotMade = "The folder %s cannot be made: %s";

// The table could not be made durable after a row was written.
inline constexpr const char* CannotSyncTable = "Cannot write %s to the disk";

// The statistics window and its menu item.
inline constexpr const char* StatisticsItem = "&Statistics";
inline constexpr const char* StatsCaption = "Uptally statistics";
inline constexpr const char* StatsChartCaption = "Up time per day, last 30 days (red: a session ended in a crash)";
inline constexpr const char* StatsChartUnit = "hours";

// The CSV export.
inline constexpr const char* CsvCaption = "CSV export";
inline constexpr const char* CsvDefaultName = "uptally.csv";
inline constexpr const char* CsvCannotWrite = "Cannot write %s";
}  // namespace UptallyStr
