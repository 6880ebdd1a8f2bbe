#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace rilo {

// The call records' fixed date and time formats, whatever the user's locale: dates
// "yyyy-mm-dd", times "hh:mm:ss" (24 hours, no AM or PM).
namespace DateStrConvert {

// "yyyy-mm-dd" gives the date, "hh:mm:ss" the time, "yyyy-mm-dd hh:mm:ss" both joined by one
// blank; any other format name gives an empty text.
QString FormatDateTimeByName(const QString& formatName, const QDateTime& dateTime);

// A date "y-m-d" (surrounding blanks allowed); nothing when the text is not a valid date.
std::optional<QDate> StrToDateFixed(const QString& text);

// A date, optionally followed by blanks and a time "h:m" or "h:m:s"; a missing time is
// midnight. Nothing when the text is not a valid date and time.
std::optional<QDateTime> StrToDateTimeFixed(const QString& text);

} // namespace DateStrConvert

// The source of "now" (local time) for call records and the spool's age check; tests pass a
// fixed clock.
using TNowFunction = std::function<QDateTime()>;

// The clock, or the system's when none is given.
QDateTime NowFrom(const TNowFunction& now);

} // namespace rilo
