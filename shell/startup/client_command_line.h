#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace rilo {

class TSessionUi;

// The values of the client's command line.
struct TClientCommandLine {
    bool Debug = false;
    bool Minimized = false;
    bool OnTop = false;
    bool Invisible = false;
    bool AATest = false;
    bool Help = false;
    // The value of the expanded option, when given.
    std::optional<QString> Expanded;
    QString Jid;
    QString Password;
    QString Resource;
    int Priority = -1;
    QString Profile;
    bool ProfileGiven = false;
    QString Config;
    QString Status;
    QString Show;
    // The start-up descriptor file, when given.
    std::optional<QString> Xmpp;
};

// Reads the command line (params[0] is the program path) over the table's defaults; the status
// starts as the given default. A bare parameter is shown as a toast (the password masked) and
// ends start-up with ESilentAbort; a parser error throws EGetOpt.
TClientCommandLine ReadClientCommandLine(
    const QStringList& params, const QString& defaultStatus, TSessionUi* ui);

// Every parameter from the program path on, each after one blank, with the password's value
// masked wherever the parser would take it as the password.
QString GetCommandLineText(const QStringList& params);
// The same parameters one by one, the password's value masked.
QStringList MaskCommandLine(const QStringList& params);

// Whether the option parameter (in lower case) names the password: "-p..." or "/p", or
// "--password" with or without "=value".
bool IsPasswordOption(const QString& lower);
// What a masked password reads as.
inline constexpr char16_t kMaskedPassword[] = u"******";

} // namespace rilo
