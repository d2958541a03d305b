// The window framework's fixed message texts, exactly as they are shown to users.
#pragma once

namespace FormsStr {
inline constexpr const char* UnableToWrite = "Unable to write to %s";
inline constexpr const char* DeleteRecordQuestion = "Delete record?";

// A program with windows started where no window can be shown (%s: the program, the reason).
inline constexpr const char* NeedsGraphicalSession =
    "%s needs a graphical session: %s. Start it from the desktop, or with ssh -X.";
inline constexpr const char* NoDisplayNamed = "no display is named (DISPLAY and WAYLAND_DISPLAY are not set)";
inline constexpr const char* DisplayNotOpened = "the display could not be opened";

// Texts of the help window and the help commands.
inline constexpr const char* HelpFileMissing = "The help file %s was not found.";
inline constexpr const char* HelpFileDamaged = "The help file %s cannot be read: %s";
inline constexpr const char* HelpTopicMissing = "The help file has no topic for context %d.";
inline constexpr const char* HelpWindowTitle = "%s Help";
inline constexpr const char* HelpContentsTab = "Contents";
inline constexpr const char* HelpSearchTab = "Search";
inline constexpr const char* HelpSearchPrompt = "Type a word to find";
inline constexpr const char* HelpNothingFound = "No topic contains \"%s\".";

// What is wrong with a help file (shown after HelpFileDamaged).
inline constexpr const char* HelpAtLine = "line %d: %s";
inline constexpr const char* HelpNoSignature = "not a help file (the first line must be \"%s\")";
inline constexpr const char* HelpTooLarge = "the file is larger than %d bytes";
inline constexpr const char* HelpLineTooLong = "a line is longer than %d bytes";
inline constexpr const char* HelpBadHeading = "a topic heading needs a context number and a title";
inline constexpr const char* HelpDuplicateContext = "a second topic for context %d";
inline constexpr const char* HelpTooManyTopics = "more than %d topics";
inline constexpr const char* HelpTextBeforeTopic = "text before the first topic";
inline constexpr const char* HelpBadContents = "the contents topic must be a context number";
inline constexpr const char* HelpNoTopics = "the file has no topics";
inline constexpr const char* HelpUnreadable = "the file cannot be read";
}  // namespace FormsStr
