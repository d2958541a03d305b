// The program's icon (window and notification area): a logbook page with a tick, as an XPM
// image, 16 x 16 pixels, 4 colours.
#pragma once

inline const char* const kUptallyIconXpm[] = {
    "16 16 4 1",
    "  c None",
    ". c #1F4E79",
    "+ c #FFFFFF",
    "@ c #2E9E44",
    "                ",
    " .............. ",
    " .++++++++++++. ",
    " .+..+..+..++@. ",
    " .++++++++++@@. ",
    " .+..+..+..@@+. ",
    " .+++++++++@@+. ",
    " .+..+..+.@@++. ",
    " .++@@+++@@+++. ",
    " .+..@@.@@..++. ",
    " .++++@@@+++++. ",
    " .+..+.@..+.++. ",
    " .++++++++++++. ",
    " .+..+..+..+++. ",
    " .............. ",
    "                ",
};
