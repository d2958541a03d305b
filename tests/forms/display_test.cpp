/*
 * Checks GraphicalSessionProblem against a table of environments; an empty returned string means a
 * graphical session can be used. Setting DISPLAY or WAYLAND_DISPLAY to a non-empty value is enough
 * when QT_QPA_PLATFORM is unset. When QT_QPA_PLATFORM is set, the table expects offscreen and vnc
 * to need no display, xcb and wayland to need their own one, a list such as "wayland;xcb" to pass
 * when the display of any entry is present, and ";" to fail.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/forms/display.h"

TEST(GraphicalSession, ADisplayIsNeededUnlessThePlatformDrawsWithoutOne) {
  struct TCase {
    std::map<std::string, std::string> Environment;
    bool Usable;
  };
  const TCase cases[] = {
      {{}, false},                                         // ssh without -X, a fresh server
      {{{"DISPLAY", ":0"}}, true},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false},  // set but empty
      {{{"QT_QPA_PLATFORM", "offscreen"}}, true},
      {{{"QT_QPA_PLATFORM", "vnc:size=800x600"}}, true},
      {{{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false},
      {{{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}}, false},
      {{{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":0"}}, true},
      {{{"QT_QPA_PLATFORM", "wayland-egl"}, {"WAYLAND_DISPLAY", "w"}}, true},
      {{{"QT_QPA_PLATFORM", ";"}}, false},
  };
  for (const TCase& c : cases) {
    std::string shown;
    // Builds a readable "NAME=value " list so that a failing case shows its environment next to
    // the problem text.
    for (const auto& [name, value] : c.Environment) shown += name + "=" + value + " ";
    // The lookup returns an empty string for a name the case does not set, so an unset variable
    // and an empty one look the same to the function, as the fourth case expects.
    const std::string problem = GraphicalSessionProblem([&](const char* name) {
      auto found = c.Environment.find(name);
      return found == c.Environment.end() ? std::string() : found->second;
    });
    EXPECT_EQ(problem.empty(), c.Usable) << shown << problem;
  }
}
