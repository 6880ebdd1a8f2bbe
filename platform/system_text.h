#pragma once

#include <QByteArray>
#include <QString>

namespace rilo {

// The process-wide ANSI (and OEM) code page: 936 (GBK) by default, 950 (Big5) under a
// zh_TW, zh_HK or zh_MO locale; RILO_CODEPAGE=936|950 overrides both.
int SystemCodePage();

// Forces the code page for the rest of the process (start-up and tests).
void SetSystemCodePage(int codePage);

// The choice SystemCodePage makes, from the values of RILO_CODEPAGE and the locale
// (LC_ALL, else LC_CTYPE, else LANG); null pointers stand for unset variables.
int DetectSystemCodePage(const char* codePageOverride, const char* locale);

// UTF-16 to a code page (936, 950, 1252, 65001 = UTF-8, ...). A character the code page
// cannot hold becomes "?"; a code page the system lacks gives the empty result.
QByteArray WideToCodePage(const QString& text, int codePage);

// Code-page bytes to UTF-16. A byte sequence the code page does not define becomes "?"
// (U+FFFD for UTF-8); a code page the system lacks gives the empty result.
QString CodePageToWide(const QByteArray& bytes, int codePage);

// The same through the system code page.
QByteArray WideToAnsi(const QString& text);
QString AnsiToWide(const QByteArray& bytes);

// Text reduced to what the system code page holds: the round trip UTF-16 -> code page -> UTF-16.
QString RestrictToAnsi(const QString& text);

// Removes every character up to U+0020 at both ends (not the same as QString::trimmed).
QString Trim(const QString& text);

} // namespace rilo
