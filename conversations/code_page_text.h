#pragma once

#include <QString>

namespace rilo {

// The length of the text in bytes of the system code page (a Chinese character counts two
// under 936 and 950).
int CodePageLength(const QString& text);

// The longest start of the text whose system-code-page form has at most maxBytes bytes,
// cut between characters: never inside a double-byte character or a surrogate pair.
QString LeftCodePageBytes(const QString& text, int maxBytes);

} // namespace rilo
