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

// A system line (DisplayMessage): " " + body in green.
TColoredText SystemLine(const QString& body);
// The system line of a received subject: ChatWin/016_msg + the subject.
TColoredText SubjectChangeLine(const QString& subject);

// The first line of a received broadcast: " " + BROADCAST/1012_msg + nick + BROADCAST/1014_msg
// + " " + subject + CR LF, in green.
TColoredText BroadcastHeader(const QString& nick, const QString& subject);
// What comes before an action's body: " * " + nick + " ", in purple.
TColoredText ActionPrefix(const QString& nick);

// A view is at its bottom when its range is 0 or position + page + 2 reaches the maximum.
bool IsScrolledToBottom(int maximum, int page, int position);

// What AddPresenceLine does by pref "pres_tracking": 0 appends, 1 replaces the view's last
// line when that line is a grey status line (else appends), 2 and anything else does nothing.
enum class TPresenceLineAction { Nothing, Append, ReplaceLast };
TPresenceLineAction PresenceLineAction(int presTracking, bool lastLineIsStatus);

} // namespace rilo
