// The program as a desktop application: where its log lives, and its autostart entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include <QMenu>

#include "app/autostart.h"
#include "app/logfolder.h"
#include "app/uptally_desktop.h"
#include "app_test_util.h"
#include "platform/forms/inifiles.h"
#include "platform/system/datafolders.h"

namespace {

// Sets environment variables for the life of the object.
class TEnvironment {
 public:
  void Set(const char* name, const std::string& value) {
    if (!Saved_.count(name)) Saved_[name] = std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt;
    setenv(name, value.c_str(), 1);
  }
  ~TEnvironment() {
    for (const auto& [name, value] : Saved_)
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> Saved_;
};

// A program folder, an installed layout and a user data folder in a scratch folder; what the
// user may read and write is set by the test (root may write anything).
struct TFolders {
  TTempDir Root;
  std::set<std::string> Unreadable, Unwritable;
  bool FolderMakeFails = false;

  TFolders() {
    std::filesystem::create_directories(Root / "build/app");
    std::filesystem::create_directories(Root / "usr/bin");
    std::filesystem::create_directories(Root / "usr/share/uptally");
  }
  TLogFolderProbe Probe(const std::string& program, bool installed) {
    TLogFolderProbe probe;
    probe.ProgramFolder = Root / program + "/";
    probe.InstalledData = installed ? Root / "usr/share/uptally/" : "";
    probe.UserDataFolder = Root / "home/.local/share/uptally/";
    probe.CanRead = [this](const std::string& name) { return !Unreadable.count(name); };
    probe.CanWrite = [this](const std::string& name) { return !Unwritable.count(name); };
    probe.MakeFolder = [this](const std::string& name) { return FolderMakeFails ? EACCES : MakeFolders(name); };
    return probe;
  }
  std::string Choose(const std::string& program, bool installed, std::string* error = nullptr) {
    try {
      return ChooseLogFolder(Probe(program, installed));
    } catch (const Exception& e) {
      if (error) *error = e.what();
      return "error";
    }
  }
};

}  // namespace

TEST(LogFolder, AnInstalledProgramKeepsTheLogInTheUsersDataFolderWhoeverRunsIt) {
  TFolders f;
  // The program's folder can be written (as root can write /usr/bin): the layout decides.
  EXPECT_EQ(f.Choose("usr/bin", true), f.Root / "home/.local/share/uptally/");
  EXPECT_TRUE(DirectoryExists(f.Root / "home/.local/share/uptally"));
  EXPECT_EQ(InstalledDataFolder("uptally", f.Root / "usr/bin/"), f.Root / "usr/share/uptally/");
  EXPECT_EQ(InstalledDataFolder("uptally", f.Root / "build/app/"), "");
  std::filesystem::create_directories(f.Root / "opt/bin");
  EXPECT_EQ(InstalledDataFolder("uptally", f.Root / "opt/bin/"), "");  // no share/uptally beside

  std::string error;
  f.FolderMakeFails = true;
  EXPECT_EQ(f.Choose("usr/bin", true, &error), "error");
  EXPECT_NE(error.find(f.Root / "home/.local/share/uptally/"), std::string::npos) << error;
}

TEST(LogFolder, AProgramInAFolderOfItsOwnKeepsItBesideItselfOrNamesWhatStandsInTheWay) {
  TFolders f;
  const std::string own = f.Root / "build/app/";
  const std::string user = f.Root / "home/.local/share/uptally/";
  EXPECT_EQ(f.Choose("build/app", false), own);
  f.Unwritable.insert(own);
  EXPECT_EQ(f.Choose("build/app", false), user);  // nothing of the user's there

  // A log beside the program is never replaced by a new one elsewhere without a word.
  WriteTextFile(own + "uptally.dbf", "");  // any case of the name
  const std::string table = own + "uptally.dbf";
  struct TCase {
    std::set<std::string> Unreadable, Unwritable;
    const char* Says;
  } cases[] = {
      {{}, {own}, "cannot be written"},
      {{}, {table}, "cannot be written"},
      {{table}, {table}, "cannot be read"},
  };
  for (const TCase& c : cases) {
    f.Unreadable = c.Unreadable;
    f.Unwritable = c.Unwritable;
    std::string error;
    EXPECT_EQ(f.Choose("build/app", false, &error), "error");
    EXPECT_NE(error.find(table), std::string::npos) << error;
    EXPECT_NE(error.find(c.Says), std::string::npos) << error;
  }
  f.Unreadable.clear();
  f.Unwritable.clear();
  EXPECT_EQ(f.Choose("build/app", false), own);

  // The same holds for the log in the user's data folder.
  std::filesystem::create_directories(user);
  WriteTextFile(user + "UPTALLY.DBF", "");
  f.Unreadable = {user + "UPTALLY.DBF"};
  std::string error;
  EXPECT_EQ(f.Choose("usr/bin", true, &error), "error");
  EXPECT_NE(error.find("chmod u+rw " + user + "UPTALLY.DBF"), std::string::npos) << error;
}

TEST(LogFolder, TheHelpFileOfABuiltProgramIsBesideIt) {
  EXPECT_EQ(UptallyHelpFile(), "UPTALLY.HLP");  // the test programs are not installed
}

TEST(Autostart, TheExecKeyQuotesWhatTheDesktopWouldSplitOrExpand) {
  // A folder with a blank, under the scratch folder of this machine.
  const std::string spaced = std::filesystem::temp_directory_path().string() + "/a b/uptally";
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/uptally", "/usr/bin/uptally"},
      {spaced, "\"" + spaced + "\""},
      {"/x/$HOME/100%/u", "\"/x/\\\\$HOME/100%%/u\""},
      {"/x/a\"b", "\"/x/a\\\\\"b\""},
  };
  for (const auto& [program, exec] : cases) EXPECT_EQ(DesktopExecArgument(program), exec) << program;
}

TEST(Autostart, TheSetupItemWritesAndRemovesTheEntry) {
  TTempDir dir, config, system;
  TEnvironment environment;
  environment.Set("XDG_CONFIG_HOME", config.Path());
  environment.Set("XDG_CONFIG_DIRS", system.Path());
  const std::string entry = config / "autostart/org.uptally.Uptally.desktop";
  TProgramRun run(dir.Path());
  TMenuItem& item = *run.Form->Startwiththesession1;
  EXPECT_EQ(item.Caption(), "S&tart with the session");
  EXPECT_EQ(item.Parent(), run.Form->Setup1);
  EXPECT_FALSE(item.Checked());
  EXPECT_TRUE(item.Action()->isCheckable());

  item.Click();
  EXPECT_TRUE(item.Checked());
  ASSERT_TRUE(FileExists(entry));
  TIniFile written(entry);
  EXPECT_EQ(written.ReadString("Desktop Entry", "Type", ""), "Application");
  EXPECT_EQ(written.ReadString("Desktop Entry", "Exec", ""), QCoreApplication::applicationFilePath().toStdString());
  EXPECT_EQ(written.ReadString("Desktop Entry", "Hidden", ""), "false");
  if (std::system("command -v desktop-file-validate >/dev/null") == 0) {
    EXPECT_EQ(std::system(("desktop-file-validate '" + entry + "'").c_str()), 0);
  }

  item.Click();
  EXPECT_FALSE(item.Checked());
  EXPECT_FALSE(FileExists(entry));
  EXPECT_TRUE(run.t.Errors.empty());

  // Changed outside the program: the mark follows when the Setup menu opens.
  item.Click();
  std::filesystem::remove(entry);
  run.Form->Setup1->Click();
  EXPECT_FALSE(item.Checked());

  // Where the system starts the program too, turning it off hides that entry.
  std::filesystem::create_directories(system / "autostart");
  WriteTextFile(system / "autostart/org.uptally.Uptally.desktop",
                "[Desktop Entry]\nType=Application\nName=Uptally\nExec=uptally\n");
  run.Form->Setup1->Click();
  EXPECT_TRUE(item.Checked());
  item.Click();
  EXPECT_FALSE(item.Checked());
  EXPECT_EQ(TIniFile(entry).ReadString("Desktop Entry", "Hidden", ""), "true");
  EXPECT_FALSE(AutostartEnabled("org.uptally.Uptally"));
  item.Click();
  EXPECT_TRUE(AutostartEnabled("org.uptally.Uptally"));
}
