/*
 * Reads command-line parameters one at a time against a table of parallel strings and lists, in
 * which one position describes the same option throughout: letter, value flag, required mark, long
 * name and default. The setters fill the table; each NextOption call then moves OptInd on and
 * leaves its result in OptChar, OptPos and OptArg, until it returns false at the end. Errors leave
 * as EGetOpt through Fail. SetUpClientOptions supplies the client's own table.
 */
#include "shell/startup/get_opts.h"

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Splitting an empty text would give one empty entry, which CheckSetUp would count as a list of
// length 1 instead of one not set.
QStringList SplitCommaText(const QString& text)
{
    return text.isEmpty() ? QStringList() : text.split(u',');
}

} // namespace

TGetOpts::TGetOpts(const QStringList& params)
    : params_(params)
{
    if (params_.isEmpty())
        params_.append(QString());
}

void TGetOpts::SetLongOpts(const QString& names)
{
    longOpts_ = SplitCommaText(names.toLower());
}

void TGetOpts::SetReqFlags(const QString& flags)
{
    reqFlags_ = flags.toLower();
    requiredLeft_ = reqFlags_;
}

void TGetOpts::SetDefaults(const QString& values)
{
    defaults_ = SplitCommaText(values);
}

bool TGetOpts::IsOptionText(const QString& param)
{
    // "/" started options on the system this comes from; here it starts every absolute path,
    // so only "/" and a single letter ("/?", "/d") is still read as one.
    return param.startsWith(u'-') || (param.startsWith(u'/') && param.size() == 2);
}

void TGetOpts::Fail(const QString& format) const
{
    // Never returns, and callers depend on that: NextOption uses an index right after the check
    // that failed it.
    throw EGetOpt(format.arg(ProgramPath()));
}

void TGetOpts::Fail(const QString& format, const QString& value) const
{
    // Both values go in with one call, so a "%2" inside the program path is not replaced in turn.
    throw EGetOpt(format.arg(ProgramPath(), value));
}

void TGetOpts::CheckSetUp() const
{
    const qsizetype count = options_.size();
    if (optFlags_.size() != count || reqFlags_.size() != count || count == 0
        || (!longOpts_.isEmpty() && longOpts_.size() != count)
        || (!defaults_.isEmpty() && defaults_.size() != count))
        Fail(u"%1: improper use of TGetOpts, one, some or more properties not initialized."_s);
}

// The value of an option that takes one, from the next parameter.
void TGetOpts::TakeValue(const QString& optionText, const QString& defaultValue)
{
    // OptInd must already be past the option itself. At the end of the line "-" stands for no
    // default, so a final "-j" without one throws.
    if (OptInd > ParamCount()) {
        if (defaultValue == u"-"_s)
            Fail(u"%1: Option %2 requires an argument."_s, optionText);
        OptArg = defaultValue;
        return;
    }
    const QString& next = params_.at(OptInd);
    if (IsOptionText(next)) {
        // The next option stays to be read; the value is the default, even "-".
        OptArg = defaultValue;
        return;
    }
    // Values starting with "-" do not get here: "-i -5" yields the default and then fails on "-5"
    // as an unknown option, while "--priority=-5" delivers "-5".
    OptArg = next;
    ++OptInd;
}

bool TGetOpts::NextOption()
{
    if (OptInd > ParamCount()) {
        if (requiredLeft_.trimmed().isEmpty())
            return false;
        const qsizetype missing = requiredLeft_.indexOf(u'x');
        Fail(u"%1: a required option (-%2) is missing."_s, options_.mid(missing, 1));
    }
    if (OptInd == 1) {
        // Equal lengths are checked before the first lookup, because one index is used for all the
        // tables below.
        CheckSetUp();
        requiredLeft_ = reqFlags_;
    }

    // Ends as the option's place counted from 1, or 0 for a bare parameter.
    OptPos = -1;
    QString defaultValue = u"-"_s;
    const QString param = params_.at(OptInd);
    const QString lowered = param.toLower();

    if (!IsOptionText(param)) {
        // A bare parameter; an empty one counts as such.
        OptArg = param;
        ++OptInd;
        OptPos = 0;
        OptChar = QChar(0);
        return true;
    }

    // Only the first letter after the dash counts: "-pass abc" is read as "p" with the value
    // "abc".
    const QChar second = param.size() > 1 ? lowered.at(1) : QChar(0);
    if (second == u'-') {
        if (longOpts_.isEmpty())
            Fail(u"%1: long option format not supported."_s);
        ++OptInd;
        // The name compares without case; a value after "=" keeps its case.
        QString name = param.mid(2);
        const qsizetype equals = name.indexOf(u'=');
        if (equals >= 0) {
            OptArg = name.mid(equals + 1);
            name.truncate(equals);
        } else {
            OptArg.clear();
        }
        const qsizetype index = longOpts_.indexOf(name.toLower());
        if (index < 0)
            Fail(u"%1: Unknown option %2."_s, lowered);
        OptPos = static_cast<int>(index) + 1;
        if (!defaults_.isEmpty())
            defaultValue = defaults_.at(index);
        OptChar = options_.at(index);
        // "--jid=" has an empty value and so takes the next parameter, just as "--jid" does.
        if (optFlags_.at(index) == u':' && OptArg.isEmpty())
            TakeValue(lowered, defaultValue);
    } else {
        ++OptInd;
        OptChar = second;
        // A switch has no value; the last option's value is not left behind.
        OptArg.clear();
        const qsizetype index = second.isNull() ? -1 : options_.indexOf(second);
        if (index < 0)
            Fail(u"%1: Unknown option %2."_s, lowered);
        OptPos = static_cast<int>(index) + 1;
        if (!defaults_.isEmpty())
            defaultValue = defaults_.at(index);
        if (optFlags_.at(index) == u':')
            TakeValue(lowered, defaultValue);
    }
    // Marks the option as seen; an "x" still left at the end is reported as missing.
    requiredLeft_[OptPos - 1] = u' ';
    return true;
}

void SetUpClientOptions(TGetOpts& opts)
{
    // The tables line up by position: "f" is at index 11, where the flag is ":" and the long name
    // "profile". The 16 blanks make no option required but must match the number of letters.
    opts.SetOptions(u"dmtva?xjprifcswo"_s);
    opts.SetOptFlags(u"------::::::::::"_s);
    opts.SetReqFlags(QString(16, u' '));
    opts.SetLongOpts(u"debug,minimized,ontop,invisible,aatest,help,expanded,jid,password,resource,priority,"
                     "profile,config,status,show,xmpp"_s);
}

QString CommandLineHelpText()
{
    // Written by hand apart from the table above, so a new option has to be added here as well;
    // -t, -a, -s, -w and -o are not listed.
    return u"The following command line parameters are available in Vexa: \r\n\r\n"
           " -d \t\t : Debug mode on\r\n"
           " -m \t\t : Start minimized\r\n"
           " -v \t\t : invisible mode\r\n"
           " -? \t\t : Show Help\r\n"
           " -x [yes|no] \t : Expanded Mode\r\n"
           " -j [jid] \t\t : Jid\r\n"
           " -p [pass] \t : Password\r\n"
           " -r [res] \t : Resource\r\n"
           " -i [pri] \t : Priority\r\n"
           " -f [prof] \t : Profile name\r\n"
           " -c [file] \t : Config path name\r\n"_s;
}

} // namespace rilo
