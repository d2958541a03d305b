// The program as a desktop application: its desktop-entry id (which the desktop and its tray
// match to the menu entry, icon and metadata), its name as shown, its icon at every size the
// desktop asks for, and its help file, found beside the program or in share/uptally of an
// installed program.
#pragma once

#include <string>

class TApplication;

// The help file the program opens: in share/uptally/ of an installed program, else the bare
// name (beside the program).
std::string UptallyHelpFile();
// Sets the desktop file name, the application's name, the icon (drawn at each of its sizes,
// 16 to 256 pixels) and the help file.
void SetUpDesktopProgram(TApplication& application);
