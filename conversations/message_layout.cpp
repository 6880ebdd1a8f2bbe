/*
 * Turns a message's time, nick and fixed language strings into coloured pieces of text, and
 * decides from plain numbers how a view scrolls and where a status line goes. Nothing here touches
 * a view; the results are values for the caller to insert. TimeStampText passes the pattern from
 * the preferences to FormatDateTimeText, which walks it once from left to right and remembers the
 * last letter run, because the meaning of an "m" depends on it. SubjectChangeLine builds on
 * SystemLine, so both share one indent and colour.
 */
#include "conversations/message_layout.h"

#include "core/jabber_message.h"
#include "core/pref_controller.h"
#include "text/language_strings.h"

#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Near the end of the format mid() gives a shorter view, which cannot equal the word, so callers
// need no length check of their own.
bool StartsNoCase(const QString& format, qsizetype at, QLatin1StringView word)
{
    return QStringView(format).mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// Pads with zeros but never cuts: 5 with two digits gives "05", while 12 with one digit stays
// "12".
QString Number(int value, qsizetype digits)
{
    return QString::number(value).rightJustified(digits, u'0');
}

// The am/pm text in the case the format writes it.
QString DayHalf(const QString& written, bool morning)
{
    // The half is cut from the format's own text, so "AM/pm" gives "AM" in the morning and "pm"
    // later.
    return written.section(u'/', morning ? 0 : 1, morning ? 0 : 1);
}

} // namespace

QString FormatDateTimeText(const QString& format, const QDateTime& time)
{
    const QLocale locale;
    const QDate date = time.date();
    const QTime clock = time.time();
    // Decided before the walk, because an hour usually stands before the am/pm mark that changes
    // it.
    const bool twelveHour = format.contains("am/pm"_L1, Qt::CaseInsensitive)
        || format.contains("a/p"_L1, Qt::CaseInsensitive) || format.contains("ampm"_L1, Qt::CaseInsensitive);
    // Hours 0 and 12 both give 12; 13 gives 1.
    const int hour12 = clock.hour() % 12 == 0 ? 12 : clock.hour() % 12;
    const bool morning = clock.hour() < 12;

    QString out;
    QChar lastLetter;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        if (c == u'"' || c == u'\'') {
            // A literal ends at the same kind of quote that opened it. Without a closing quote the
            // rest of the format is literal, and i moves past the end, which stops the loop.
            const qsizetype close = format.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? format.size() : close;
            out += QStringView(format).mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        // Must come before the single letters, or the "m" of "am/pm" would be read as a month.
        // Setting lastLetter to A also means that an "m" run after the mark is a month again.
        if (StartsNoCase(format, i, "am/pm"_L1) || StartsNoCase(format, i, "a/p"_L1)) {
            const qsizetype length = StartsNoCase(format, i, "am/pm"_L1) ? 5 : 3;
            out += DayHalf(format.mid(i, length), morning);
            i += length;
            lastLetter = u'A';
            continue;
        }
        if (StartsNoCase(format, i, "ampm"_L1)) {
            out += morning ? locale.amText() : locale.pmText();
            i += 4;
            lastLetter = u'A';
            continue;
        }
        QChar letter = c.toUpper();
        // Separators leave lastLetter alone, so in "hh:mm" the colon does not hide the hour from
        // the minutes.
        if (letter < u'A' || letter > u'Z') {
            out += c;
            ++i;
            continue;
        }
        qsizetype count = 1;
        while (i + count < format.size() && format.at(i + count).toUpper() == letter)
            ++count;
        // In "hh:mm" the m run follows H and becomes minutes; in "yyyy-mm" it follows Y and stays
        // the month. After minutes lastLetter is N, so a further m run is a month.
        if (letter == u'M' && lastLetter == u'H')
            letter = u'N';
        lastLetter = letter;
        i += count;
        switch (letter.unicode()) {
        case u'Y':
            out += count <= 2 ? Number(date.year() % 100, 2) : Number(date.year(), 4);
            break;
        case u'M':
            if (count <= 2)
                out += Number(date.month(), count);
            else
                out += locale.monthName(
                    date.month(), count == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            break;
        case u'N':
            out += Number(clock.minute(), std::min<qsizetype>(count, 2));
            break;
        case u'D':
            if (count <= 2)
                out += Number(date.day(), count);
            else if (count <= 4)
                out += locale.dayName(
                    date.dayOfWeek(), count == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            else
                out += locale.toString(date, count == 5 ? QLocale::ShortFormat : QLocale::LongFormat);
            break;
        case u'H':
            out += Number(twelveHour ? hour12 : clock.hour(), std::min<qsizetype>(count, 2));
            break;
        case u'S':
            out += Number(clock.second(), std::min<qsizetype>(count, 2));
            break;
        case u'Z':
            out += Number(clock.msec(), count >= 3 ? 3 : 1);
            break;
        case u'T':
            out += locale.toString(clock, count == 1 ? QLocale::ShortFormat : QLocale::LongFormat);
            break;
        case u'C':
            out += locale.toString(date, QLocale::ShortFormat) + u' '
                + locale.toString(clock, QLocale::LongFormat);
            break;
        default:
            // A letter without a meaning is copied as written, taken from the format because the
            // local letter is already upper case.
            out += format.mid(i - count, count);
        }
    }
    return out;
}

std::optional<TColoredText> TimeStampText(const TPrefController& prefs, const QDateTime& time)
{
    if (!prefs.GetBool(u"timestamp"_s))
        return std::nullopt;
    return TColoredText { u'[' + FormatDateTimeText(prefs.GetString(u"timestamp_format"_s), time) + u']',
        kTimeStampColor };
}

TColoredText FormattedMessageHeader(const TJabberMessage& message, const TPrefController& prefs)
{
    return { message.nick + u' ' + LangStr("ChatWin", "007_fac") + u"\r\n"_s,
        prefs.GetInt(message.outgoing ? u"color_me"_s : u"color_other"_s) };
}

TColoredText SystemLine(const QString& body)
{
    return { u' ' + body, kSystemLineColor };
}

TColoredText SubjectChangeLine(const QString& subject)
{
    return SystemLine(LangStr("ChatWin", "016_msg") + subject);
}

TColoredText BroadcastHeader(const QString& nick, const QString& subject)
{
    return { u' ' + LangStr("BROADCAST", "1012_msg") + nick + LangStr("BROADCAST", "1014_msg") + u' '
            + subject + u"\r\n"_s,
        kSystemLineColor };
}

TColoredText ActionPrefix(const QString& nick)
{
    return { u" * "_s + nick + u' ', kActionLineColor };
}

bool IsScrolledToBottom(int maximum, int page, int position)
{
    // The sum is made in 64 bits so that large scroll values cannot overflow. With maximum 500 and
    // page 100, position 398 counts as the bottom and 397 does not.
    return maximum == 0 || static_cast<qint64>(position) + page + 2 >= maximum;
}

TPresenceLineAction PresenceLineAction(int presTracking, bool lastLineIsStatus)
{
    switch (presTracking) {
    case 0:
        return TPresenceLineAction::Append;
    case 1:
        return lastLineIsStatus ? TPresenceLineAction::ReplaceLast : TPresenceLineAction::Append;
    default:
        return TPresenceLineAction::Nothing;
    }
}

} // namespace rilo
