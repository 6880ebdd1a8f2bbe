/*
 * Turns the start-up parameters into a value struct and produces a printable command line with the
 * password masked. Parsing goes option by option, and a bad option ends it with a silent abort
 * after the user has been shown the masked text.
 */
#include "shell/startup/client_command_line.h"

#include "core/session_context.h"
#include "core/silent_abort.h"
#include "core/xml_utils.h"
#include "shell/startup/get_opts.h"

using namespace Qt::StringLiterals;

namespace rilo {

// Expects lower-case text. The long form is compared up to the equals sign, so "--password=abc"
// matches and "--passwords" doesn't; the short form is judged by its second character alone, as in
// "-p".
bool IsPasswordOption(const QString& lower)
{
    if (lower.startsWith(u"--"))
        return lower.mid(2).section(u'=', 0, 0) == u"password";
    return lower.size() > 1 && lower[1] == u'p';
}

QStringList MaskCommandLine(const QStringList& params)
{
    QStringList shownParams;
    bool valueIsPassword = false;
    for (const QString& param : params) {
        QString shown = param;
        if (TGetOpts::IsOptionText(param)) {
            const QString lower = param.toLower();
            // Set anew at each option, so in "-p -d x" the option -d cancels the wait for a value
            // and x stays readable.
            valueIsPassword = IsPasswordOption(lower);
            if (valueIsPassword && lower.startsWith(u"--") && lower.contains(u'=')) {
                // Keeps "--password=" and masks the rest. The value has been seen, so the next
                // parameter is not masked.
                shown = param.left(param.indexOf(u'=') + 1) + QString::fromUtf16(kMaskedPassword);
                valueIsPassword = false;
            }
        } else if (valueIsPassword) {
            // A parameter that is no option right after the password option is its value.
            shown = QString::fromUtf16(kMaskedPassword);
            // Only one parameter is masked: "-p abc def" keeps def readable.
            valueIsPassword = false;
        }
        shownParams.append(shown);
    }
    return shownParams;
}

QString GetCommandLineText(const QStringList& params)
{
    QString text;
    // Each parameter gets a leading space, which also separates the text from the colon in the
    // message below.
    for (const QString& shown : MaskCommandLine(params))
        text += u' ' + shown;
    return text;
}

TClientCommandLine ReadClientCommandLine(
    const QStringList& params, const QString& defaultStatus, TSessionUi* ui)
{
    TClientCommandLine values;
    // Stays in force unless an s option replaces it.
    values.Status = defaultStatus;
    TGetOpts opts(params);
    SetUpClientOptions(opts);
    while (opts.NextOption()) {
        const QString& arg = opts.OptArg;
        switch (opts.OptChar.unicode()) {
        case u'd':
            values.Debug = true;
            break;
        case u'm':
            values.Minimized = true;
            break;
        case u't':
            values.OnTop = true;
            break;
        case u'v':
            values.Invisible = true;
            break;
        case u'a':
            values.AATest = true;
            break;
        case u'?':
            values.Help = true;
            break;
        case u'x':
            values.Expanded = arg;
            break;
        case u'j':
            values.Jid = arg;
            break;
        case u'p':
            values.Password = arg;
            break;
        case u'r':
            values.Resource = arg;
            break;
        case u'i':
            values.Priority = StrToIntOrZero(arg);
            break;
        case u'f':
            values.Profile = arg;
            // Lets the caller tell a profile given as empty text from none at all.
            values.ProfileGiven = true;
            break;
        case u'c':
            values.Config = arg;
            break;
        case u's':
            values.Status = arg;
            break;
        case u'w':
            values.Show = arg;
            break;
        case u'o':
            values.Xmpp = arg;
            break;
        // A zero option character marks invalid input. The throw happens with or without a ui, so
        // the values read so far never reach the caller.
        case 0:
            if (ui)
                ui->ShowRiser(u"Invalid command line:%1"_s.arg(GetCommandLineText(params)));
            throw ESilentAbort();
        default:
            break;
        }
    }
    return values;
}

} // namespace rilo
