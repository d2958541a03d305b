/*
 * Converts between bytes in the ANSI code page and QString by way of UTF-8, reading GetACP at each
 * call, so a later SetACP applies at once.
 */
#include "platform/forms/qtext.h"

#include "platform/system/codepage.h"

QString AnsiToQString(const std::string& text) {
  std::string utf8 = CodePageToUtf8(GetACP(), text);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string QStringToAnsi(const QString& text) {
  QByteArray utf8 = text.toUtf8();
  return Utf8ToCodePage(GetACP(), std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}
