// Text at the widget boundary: the program's text is bytes in the ANSI code page, Qt's is
// Unicode. These two convert between them.
#pragma once

#include <string>

#include <QString>

QString AnsiToQString(const std::string& text);
std::string QStringToAnsi(const QString& text);
