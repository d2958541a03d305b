// The entry that starts the program with the desktop session: the XDG autostart file
// <config>/autostart/<id>.desktop ($XDG_CONFIG_HOME, default ~/.config).
//
// Turning it on writes the entry (replacing the file in one step) with Exec and TryExec naming
// the program, so that a program removed later is simply not started. Turning it off removes
// the user's file, or, where the system's configuration starts the program too
// ($XDG_CONFIG_DIRS/autostart), writes Hidden=true, which every session honours (systemd's
// autostart generator ignores X-GNOME-Autostart-enabled alone).
#pragma once

#include <string>

// The user's autostart file of the desktop id `id`.
std::string AutostartFileName(const std::string& id);
// Whether the session starts the program: the user's entry, else a system entry, exists and
// is not hidden.
bool AutostartEnabled(const std::string& id);
// Writes or removes the entry; raises Exception ("Unable to write to %s" and the like) when
// the file cannot be written or removed.
void SetAutostart(const std::string& id, bool enabled, const std::string& program);
// `program` as one argument of a desktop entry's Exec key (quoted and escaped where needed).
std::string DesktopExecArgument(const std::string& program);
