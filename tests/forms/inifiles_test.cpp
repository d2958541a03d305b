/*
 * Tests TIniFile and TryParseProfileInteger: reads match section and key names without case or
 * surrounding blanks, writes rewrite only the line they change, and refused writes raise. ReadText
 * and WriteText move whole files as bytes, so line ends and spacing are compared exactly. Writes
 * go straight to the file unless BeginUpdate gathers them until UpdateFile, and reads see gathered
 * writes before they are saved.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "platform/forms/inifiles.h"
#include "platform/system/exceptions.h"
#include "platform/system/paths.h"
#include "test_util.h"

namespace {

std::string ReadText(const std::string& name) {
  std::vector<uint8_t> bytes = ReadFileBytes(name);
  return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& name, const std::string& text) {
  WriteFileBytes(name, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace

// Decimal with an optional sign or 0x hex; hex up to 32 bits wraps, so 0xFFFFFFFF reads as -1,
// while decimal outside int32, stray characters and empty text fail.
TEST(IniFile, IntegerTextRule) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"0", true, 0},           {"-188", true, -188},     {"+12", true, 12},
      {"0x2", true, 2},         {"0X1f", true, 31},       {"0xFFFFFFFF", true, -1},
      {"-0x10", true, -16},     {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0}, {"0x100000000", false, 0}, {"99999999999999999999", false, 0},
      {"", false, 0},           {"0x", false, 0},         {"-", false, 0},
      {"12a", false, 0},        {"1 2", false, 0},        {"$10", false, 0},
      {"abc", false, 0},        {"0xg", false, 0},
  };
  for (const Case& c : cases) {
    int32_t value = 0;
    // value is checked only for successful cases, so nothing is asserted about it after a failure.
    EXPECT_EQ(TryParseProfileInteger(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(IniFile, NamesMatchWithoutCaseOrBlanksAndValuesLoseBlanksAndQuotes) {
  TTempDir dir;
  WriteText(dir / "u.ini",
            "; a comment=1\n"
            "Rows=99\n"  // before any section: belongs to none
            "[ mainform ]\r\n"
            "Rows     =12\n"
            "  runmode  =  0x2  \n"
            "Name=\" quoted \"\n"
            "Rows=18\n"  // the first match wins
            "[Other]\n"
            "Form_Top=5\n");
  TIniFile ini(dir / "u.ini");
  // Rows=99 comes before any section and Rows=18 after the first match, so MainForm's Rows reads
  // 12.
  EXPECT_EQ(ini.ReadInteger("MainForm", "Rows", 6), 12);
  // Blanks around key and value are trimmed, so "  runmode  =  0x2  " reads as 2.
  EXPECT_EQ(ini.ReadInteger("MainForm", "RunMode  ", 0), 2);
  // The quotes are stripped but the blanks inside them stay.
  EXPECT_EQ(ini.ReadString("MainForm", "Name", ""), " quoted ");
  EXPECT_EQ(ini.ReadInteger("MainForm", "Form_Top", 188), 188);  // only in [Other]
  EXPECT_EQ(ini.ReadInteger("Other", "form_top", 188), 5);
  // A value that fails the integer rule gives the default, as does a missing file.
  EXPECT_EQ(ini.ReadInteger("MainForm", "Name", 7), 7);  // no integer: the default
  EXPECT_EQ(TIniFile(dir / "missing.ini").ReadInteger("MainForm", "Rows", 6), 6);
}

TEST(IniFile, WritesKeepOtherLinesAndTheKeysSpelling) {
  TTempDir dir;
  WriteText(dir / "u.ini", "; mine\r\n[MainForm]\r\nrows = 12\r\n\r\n[Other]\r\nx=1\r\n");
  TIniFile ini(dir / "u.ini");
  ini.WriteInteger("MAINFORM", "Rows     ", 18);
  ini.WriteInteger("MainForm", "RunMode  ", 1);
  ini.WriteString("New", "Key", "v");
  // The rows line keeps the text before '=', "rows ", but loses the blank after it; a new key goes
  // before the section's blank line, and a new section follows a blank line, all with the file's
  // CRLF.
  EXPECT_EQ(ReadText(dir / "u.ini"),
            "; mine\r\n[MainForm]\r\nrows =18\r\nRunMode  =1\r\n\r\n[Other]\r\nx=1\r\n\r\n[New]\r\nKey=v\r\n");
  EXPECT_EQ(ini.ReadInteger("MainForm", "Rows", 6), 18);
}

TEST(IniFile, FirstWriteCreatesTheFileWithTheKeyTextAsGiven) {
  TTempDir dir;
  TIniFile ini(dir / "uptally.ini");
  ini.WriteInteger("MainForm", "Form_Top", 188);
  ini.WriteInteger("MainForm", "Rows     ", 6);
  // With no file, the first write creates one with LF ends and the key text exactly as passed,
  // trailing blanks included; a read of "Rows" still finds it.
  EXPECT_EQ(ReadText(dir / "uptally.ini"), "[MainForm]\nForm_Top=188\nRows     =6\n");
  EXPECT_EQ(ini.ReadInteger("MainForm", "Rows", 0), 6);
}

TEST(IniFile, RefusedWritesRaiseAndLeaveTheFileAsItWas) {
  TTempDir dir;
  mkdir((dir / "taken.ini").c_str(), 0755);  // a folder where the file should be
  // A folder at the file's path and a missing parent folder both raise, with a message naming the
  // file.
  for (const std::string& name : {dir / "taken.ini", dir / "no-such-folder/u.ini"}) {
    try {
      TIniFile(name).WriteInteger("MainForm", "Rows", 6);
      ADD_FAILURE() << "no error for " << name;
    } catch (const Exception& error) {
      EXPECT_EQ(std::string(error.what()), "Unable to write to " + name);
    }
  }
  if (geteuid() == 0) return;  // file modes do not bind root
  WriteText(dir / "ro.ini", "[MainForm]\nRows=12\n");
  chmod((dir / "ro.ini").c_str(), 0444);
  EXPECT_THROW(TIniFile(dir / "ro.ini").WriteInteger("MainForm", "Rows", 6), Exception);
  // The refused write leaves the read-only file's bytes as they were.
  EXPECT_EQ(ReadText(dir / "ro.ini"), "[MainForm]\nRows=12\n");
}

TEST(IniFile, GatheredWritesReachTheFileTogetherOrNotAtAll) {
  TTempDir dir;
  TIniFile ini(dir / "u.ini");
  ini.BeginUpdate();
  ini.WriteInteger("MainForm", "Form_Top", 1);
  ini.WriteInteger("MainForm", "Rows     ", 12);
  // Between BeginUpdate and UpdateFile nothing is written, yet reads already see the gathered
  // values.
  EXPECT_FALSE(FileExists(dir / "u.ini"));
  EXPECT_EQ(ini.ReadInteger("MainForm", "Rows", 6), 12);
  ini.UpdateFile();
  EXPECT_EQ(ReadText(dir / "u.ini"), "[MainForm]\nForm_Top=1\nRows     =12\n");

  TIniFile lost(dir / "no-such-folder/u.ini");
  lost.BeginUpdate();
  lost.WriteInteger("MainForm", "Rows", 6);
  // With gathered writes, the failure only shows at UpdateFile, not at WriteInteger.
  EXPECT_THROW(lost.UpdateFile(), Exception);
}

TEST(IniFile, TextThatWouldAddLinesIsRefused) {
  TTempDir dir;
  TIniFile ini(dir / "u.ini");
  // A newline in a value or a carriage return in a section name is refused before any file is
  // made.
  EXPECT_THROW(ini.WriteString("MainForm", "Key", "a\n[Evil]"), Exception);
  EXPECT_THROW(ini.WriteString("Main\rForm", "Key", "a"), Exception);
  EXPECT_FALSE(FileExists(dir / "u.ini"));
}
