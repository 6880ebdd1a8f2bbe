#pragma once
// Readable failure messages for Qt texts. Forced into every test source by the build, so that
// all files of a test program print QString the same way.

#if __has_include(<QString>)
#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
#endif
