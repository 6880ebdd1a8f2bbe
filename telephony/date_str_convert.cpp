/*
 * Formats and parses dates and times in fixed layouts, independent of locale. The parsers trim the
 * text and then move one position through it with small readers, each taking up where the last one
 * stopped. A parse succeeds only when the whole text is used up and the values form a real date
 * and time.
 */
#include "telephony/date_str_convert.h"

#include "platform/system_text.h"

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Reads 1 to maxDigits decimal digits at pos.
bool ReadNumber(const QString& text, qsizetype& pos, int maxDigits, int& value)
{
    const qsizetype start = pos;
    value = 0;
    // Digits past maxDigits stay unread, so "2024-123-1" fails at the second dash.
    while (pos < text.size() && pos - start < maxDigits && text.at(pos) >= u'0' && text.at(pos) <= u'9') {
        value = value * 10 + (text.at(pos).unicode() - u'0');
        ++pos;
    }
    return pos > start;
}

// Moves pos only on a match, which lets a caller probe for an optional character.
bool ReadChar(const QString& text, qsizetype& pos, QChar c)
{
    if (pos < text.size() && text.at(pos) == c) {
        ++pos;
        return true;
    }
    return false;
}

std::optional<QDate> ReadDate(const QString& text, qsizetype& pos)
{
    int year = 0;
    int month = 0;
    int day = 0;
    const qsizetype yearStart = pos;
    if (!ReadNumber(text, pos, 4, year))
        return std::nullopt;
    // A one- or two-digit year belongs to the current century.
    if (pos - yearStart <= 2)
        year += QDate::currentDate().year() / 100 * 100;
    if (!ReadChar(text, pos, u'-') || !ReadNumber(text, pos, 2, month) || !ReadChar(text, pos, u'-')
        || !ReadNumber(text, pos, 2, day))
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

namespace DateStrConvert {

QString FormatDateTimeByName(const QString& formatName, const QDateTime& dateTime)
{
    // Qt writes months as MM and minutes as mm, so the format names cannot serve as patterns
    // themselves.
    const QString date = dateTime.date().toString(u"yyyy-MM-dd"_s);
    const QString time = dateTime.time().toString(u"HH:mm:ss"_s);
    if (formatName == "yyyy-mm-dd"_L1)
        return date;
    if (formatName == "hh:mm:ss"_L1)
        return time;
    if (formatName == "yyyy-mm-dd hh:mm:ss"_L1)
        return Trim(date) + u' ' + Trim(time);
    return QString();
}

std::optional<QDate> StrToDateFixed(const QString& text)
{
    const QString trimmed = Trim(text);
    qsizetype pos = 0;
    const std::optional<QDate> date = ReadDate(trimmed, pos);
    if (!date || pos != trimmed.size())
        return std::nullopt;
    return date;
}

std::optional<QDateTime> StrToDateTimeFixed(const QString& text)
{
    const QString trimmed = Trim(text);
    qsizetype pos = 0;
    const std::optional<QDate> date = ReadDate(trimmed, pos);
    if (!date)
        return std::nullopt;
    if (pos == trimmed.size())
        return QDateTime(*date, QTime(0, 0));
    if (trimmed.at(pos) != u' ')
        return std::nullopt;
    while (pos < trimmed.size() && trimmed.at(pos) == u' ')
        ++pos;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!ReadNumber(trimmed, pos, 2, hour) || !ReadChar(trimmed, pos, u':') || !ReadNumber(trimmed, pos, 2, minute))
        return std::nullopt;
    // Seconds are optional, but a second colon demands them: "9:05" is 09:05:00 and "9:05:" is
    // refused.
    if (ReadChar(trimmed, pos, u':') && !ReadNumber(trimmed, pos, 2, second))
        return std::nullopt;
    if (pos != trimmed.size())
        return std::nullopt;
    // Two digits can still be out of range; 24:00 and 12:60 are turned down by the validity test.
    const QTime time(hour, minute, second);
    if (!time.isValid())
        return std::nullopt;
    return QDateTime(*date, time);
}

} // namespace DateStrConvert

QDateTime NowFrom(const TNowFunction& now)
{
    return now ? now() : QDateTime::currentDateTime();
}

} // namespace rilo
