#pragma once

// The line layout of a displayed message as plain data: the time stamp and the header line
// with their colours. The message view inserts them; colours are TColor values (0x00BBGGRR).

#include <QDateTime>
#include <QString>

#include <optional>

namespace rilo {

class TJabberMessage;
class TPrefController;

constexpr int kTimeStampColor = 0x808080; // time stamps and presence lines
constexpr int kSystemLineColor = 0x008000;
constexpr int kActionLineColor = 0x800080;

struct TColoredText {
    QString Text;
    int Color = 0;

    friend bool operator==(const TColoredText&, const TColoredText&) = default;
};

// A date-time format of the usual picture letters, case-insensitive: y yy yyyy, m mm mmm
// mmmm (minutes right after an h), d dd ddd dddd, h hh (12-hour when the format holds am/pm,
// a/p or ampm), n nn, s ss, z zzz, am/pm and a/p (in the case written), ampm, c, t, tt, and
// quoted literals; other characters stand as they are.
QString FormatDateTimeText(const QString& format, const QDateTime& time);

// "[" + the time in pref "timestamp_format" + "]" in grey; none when pref "timestamp" is off.
std::optional<TColoredText> TimeStampText(const TPrefController& prefs, const QDateTime& time);

// nick + " " + ChatWin/007_fac + CR LF, in "color_me" for an outgoing message, else
// "color_other".
TColoredText FormattedMessageHeader(const TJabberMessage& message, const TPrefController& prefs);

} // namespace rilo
