// A C locale whose decimal separator is a comma (de_DE), as a Qt program sets it from the
// environment, for tests that numbers read and write the same whatever the locale. Where the
// machine has no such locale it is made with localedef into a folder under the temporary folder
// (kept there for the next test process) and reached through LOCPATH.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

class TCommaLocale {
 public:
  // Switches the whole C locale; Active() tells whether that worked, Why() why not.
  TCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
      if (Use(name)) return;
    const std::string folder = MadeLocaleFolder();
    if (folder.empty()) return;
    ::setenv("LOCPATH", folder.c_str(), 1);
    if (!Use("de_DE.UTF-8")) Why_ = "localedef made " + folder + "/de_DE.UTF-8, but setlocale does not take it";
  }
  ~TCommaLocale() { std::setlocale(LC_ALL, "C"); }
  TCommaLocale(const TCommaLocale&) = delete;
  TCommaLocale& operator=(const TCommaLocale&) = delete;

  bool Active() const { return Active_; }
  const std::string& Why() const { return Why_; }

 private:
  bool Use(const char* name) {
    if (std::setlocale(LC_ALL, name) == nullptr) return false;
    const std::lconv* conventions = std::localeconv();
    Active_ = conventions != nullptr && std::string(conventions->decimal_point) == ",";
    if (!Active_) std::setlocale(LC_ALL, "C");
    return Active_;
  }

  // The folder holding de_DE.UTF-8, made once per user; empty (with Why_ set) when it cannot be.
  std::string MadeLocaleFolder() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = fs::temp_directory_path() / ("uptally-locales-" + std::to_string(::getuid()));
    if (fs::exists(folder / "de_DE.UTF-8" / "LC_NUMERIC", error)) return folder.string();
    if (!fs::exists("/usr/share/i18n/locales/de_DE", error)) {
      Why_ = "no de_DE locale here, and no locale sources to make one (Debian package locales)";
      return std::string();
    }
    fs::create_directories(folder, error);
    // Made beside its place and moved in, so that test processes running at once never see half
    // a locale.
    std::string pattern = (folder / "making-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
      Why_ = "cannot make a folder under " + folder.string();
      return std::string();
    }
    const fs::path made = fs::path(name.data()) / "de_DE.UTF-8";
    const std::string command = "localedef -c -i de_DE -f UTF-8 '" + made.string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    if (fs::exists(made / "LC_NUMERIC", error)) fs::rename(made, folder / "de_DE.UTF-8", error);
    fs::remove_all(name.data(), error);
    if (!fs::exists(folder / "de_DE.UTF-8" / "LC_NUMERIC", error)) {
      Why_ = "localedef could not make de_DE.UTF-8 (status " + std::to_string(status) + ")";
      return std::string();
    }
    return folder.string();
  }

  bool Active_ = false;
  std::string Why_ = "no comma locale";
};
