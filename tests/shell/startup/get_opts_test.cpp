/*
 * Exercises the command-line parser by calling NextOption until it returns false or throws, and
 * reading the option's letter and value after each step. The client's real option table is covered
 * by a list of command lines with their expected steps and error text. Small hand-made tables then
 * reach what that table does not show: incomplete set-ups, defaults, required options and missing
 * long names. A table is several parallel strings, matched by position, and is checked when
 * NextOption is called rather than when it is set.
 */
#include "shell/startup/get_opts.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Stands first in the argument list, as in argv. The parser puts it at the front of its error
// messages, which is why the expected texts begin with this path.
const QString kProgram = u"/opt/rilo/Rilomain"_s;

// Every step of a run over the client's table as "letter=value" ("bare=value" for a bare
// parameter), and the message of the error that ended it, if any.
struct TRun {
    QStringList steps;
    QString error;
};

// The steps taken before an error are kept beside its message. For "-d -j" the result is the step
// "d=" plus the complaint about -j, so a case can show how far the parser came.
TRun RunClientTable(const QStringList& args)
{
    TGetOpts opts(QStringList{kProgram} + args);
    SetUpClientOptions(opts);
    TRun run;
    try {
        while (opts.NextOption()) {
            // A null OptChar marks a bare parameter; its text is then in OptArg.
            const QString letter = opts.OptChar.isNull() ? u"bare"_s : QString(opts.OptChar);
            run.steps.append(letter + u'=' + opts.OptArg);
        }
    } catch (const EGetOpt& error) {
        run.error = error.Message;
    }
    return run;
}

TEST(GetOptsTest, ReadsTheClientCommandLine)
{
    struct TCase {
        const char* name;
        QStringList args;
        QStringList steps;
        QString error;
    };
    // Some rows need a second look. "-debug" counts as -d and the other letters are dropped, so
    // switches cannot be bundled. "-j -m" yields "j=-" and still reads -m, because an option is
    // not swallowed as a value. A slash starts an option only when one character follows, which
    // keeps absolute paths usable as values.
    const TCase cases[] = {
        {"no parameters", {}, {}, {}},
        {"switches", {u"-d"_s, u"-m"_s, u"-t"_s, u"-v"_s, u"-a"_s}, {u"d="_s, u"m="_s, u"t="_s, u"v="_s, u"a="_s}, {}},
        {"letters ignore case", {u"-D"_s, u"-J"_s, u"Me"_s}, {u"d="_s, u"j=Me"_s}, {}},
        {"word after one dash is its first letter", {u"-debug"_s}, {u"d="_s}, {}},
        {"-jid takes the next parameter", {u"-jid"_s, u"a@b"_s}, {u"j=a@b"_s}, {}},
        {"value as typed", {u"-f"_s, u"Home"_s}, {u"f=Home"_s}, {}},
        {"long option", {u"--debug"_s, u"--jid"_s, u"U@Host"_s}, {u"d="_s, u"j=U@Host"_s}, {}},
        {"long name ignores case", {u"--PROFILE=Work"_s}, {u"f=Work"_s}, {}},
        {"value after = keeps its case", {u"--profile=Home"_s}, {u"f=Home"_s}, {}},
        {"config path after = keeps its case",
            {u"--config=/Home/U/RILO.xml"_s},
            {u"c=/Home/U/RILO.xml"_s},
            {}},
        {"--help=yes is the help switch", {u"--help=yes"_s}, {u"?=yes"_s}, {}},
        {"option as value gives the default", {u"-j"_s, u"-m"_s}, {u"j=-"_s, u"m="_s}, {}},
        {"slash and a letter is an option", {u"/d"_s, u"/?"_s}, {u"d="_s, u"?="_s}, {}},
        {"absolute path is a value", {u"-o"_s, u"/home/u/start.xml"_s}, {u"o=/home/u/start.xml"_s}, {}},
        {"absolute path alone is a bare parameter", {u"/home/u/start.xml"_s}, {u"bare=/home/u/start.xml"_s}, {}},
        {"slash word is no option", {u"/debug"_s}, {u"bare=/debug"_s}, {}},
        {"lone slash is a path", {u"/"_s}, {u"bare=/"_s}, {}},
        {"bare parameter", {u"-d"_s, u"extra"_s, u"-m"_s}, {u"d="_s, u"bare=extra"_s, u"m="_s}, {}},
        {"empty parameter is bare", {u""_s}, {u"bare="_s}, {}},
        {"value option last", {u"-d"_s, u"-j"_s}, {u"d="_s}, u"/opt/rilo/Rilomain: Option -j requires an argument."_s},
        {"long value option last", {u"--JID"_s}, {}, u"/opt/rilo/Rilomain: Option --jid requires an argument."_s},
        {"unknown long option", {u"--nosuch"_s}, {}, u"/opt/rilo/Rilomain: Unknown option --nosuch."_s},
        {"unknown letter", {u"-Q"_s}, {}, u"/opt/rilo/Rilomain: Unknown option -q."_s},
        {"lone dash", {u"-"_s}, {}, u"/opt/rilo/Rilomain: Unknown option -."_s},
        {"empty long name", {u"--"_s}, {}, u"/opt/rilo/Rilomain: Unknown option --."_s},
    };
    for (const TCase& c : cases) {
        const TRun run = RunClientTable(c.args);
        EXPECT_EQ(run.steps, c.steps) << c.name;
        EXPECT_EQ(run.error, c.error) << c.name;
    }
}

TEST(GetOptsTest, KeepsItsPlaceAtAnError)
{
    TGetOpts opts({kProgram, u"-d"_s, u"--nosuch"_s, u"-m"_s});
    SetUpClientOptions(opts);
    ASSERT_TRUE(opts.NextOption());
    EXPECT_THROW(opts.NextOption(), EGetOpt);
    // The program is at index 0, -d at 1 and --nosuch at 2, so 3 is the parameter after the faulty
    // one. The parser has already moved past it, and the next call reads -m instead of failing
    // again.
    EXPECT_EQ(opts.OptInd, 3);
    ASSERT_TRUE(opts.NextOption());
    EXPECT_EQ(opts.OptChar, u'm');
    EXPECT_EQ(opts.OptPos, 2);
    EXPECT_FALSE(opts.NextOption());
}

TEST(GetOptsTest, RefusesAnIncompleteSetUp)
{
    struct TCase {
        const char* name;
        QString options, optFlags, reqFlags, longOpts, defaults;
    };
    // Two letters need two flags, two required flags and, if given at all, two long names and two
    // defaults. Each row breaks one of these counts or leaves out the letters.
    const TCase cases[] = {
        {"flags shorter", u"ab"_s, u"-"_s, u"  "_s, {}, {}},
        {"required flags shorter", u"ab"_s, u"--"_s, u" "_s, {}, {}},
        {"no options", {}, {}, {}, {}, {}},
        {"long names miscounted", u"ab"_s, u"--"_s, u"  "_s, u"alpha"_s, {}},
        {"defaults miscounted", u"ab"_s, u"--"_s, u"  "_s, {}, u"1,2,3"_s},
    };
    for (const TCase& c : cases) {
        TGetOpts opts({kProgram, u"-a"_s});
        opts.SetOptions(c.options);
        opts.SetOptFlags(c.optFlags);
        opts.SetReqFlags(c.reqFlags);
        opts.SetLongOpts(c.longOpts);
        opts.SetDefaults(c.defaults);
        try {
            // The setters stand outside the try block because they must accept the bad values; the
            // refusal is expected from this call.
            opts.NextOption();
            ADD_FAILURE() << c.name;
        } catch (const EGetOpt& error) {
            EXPECT_EQ(error.Message,
                u"/opt/rilo/Rilomain: improper use of TGetOpts, one, some or more properties not initialized."_s)
                << c.name;
        }
    }
}

TEST(GetOptsTest, DefaultsRequiredOptionsAndShortOnlyTables)
{
    // "n" takes a value with default "5"; "q" is required.
    auto make = [](const QStringList& args) {
        // Read the strings column by column: n has ":", a blank and 5, so it takes a value, is
        // optional and defaults to 5; Q has "-", X and "-", so it is a required switch. The
        // capital Q is reported as q.
        auto opts = std::make_unique<TGetOpts>(QStringList{kProgram} + args);
        opts->SetOptions(u"nQ"_s);
        opts->SetOptFlags(u":-"_s);
        opts->SetReqFlags(u" X"_s);
        opts->SetDefaults(u"5,-"_s);
        return opts;
    };

    // Here -n comes last with nothing after it. The client's table treats that as an error, but
    // with a default in place the value is 5.
    auto opts = make({u"-q"_s, u"-n"_s});
    ASSERT_TRUE(opts->NextOption());
    EXPECT_EQ(opts->OptChar, u'q');
    ASSERT_TRUE(opts->NextOption());
    EXPECT_EQ(opts->OptChar, u'n');
    EXPECT_EQ(opts->OptArg, u"5"_s);
    EXPECT_FALSE(opts->NextOption());

    // The parameter after -n is an option, so it is not taken as the value and the default applies
    // again.
    opts = make({u"-n"_s, u"-q"_s});
    ASSERT_TRUE(opts->NextOption());
    EXPECT_EQ(opts->OptArg, u"5"_s);

    opts = make({u"-n"_s, u"7"_s});
    ASSERT_TRUE(opts->NextOption());
    EXPECT_EQ(opts->OptArg, u"7"_s);
    try {
        // A missing required option is noticed at the end of the parameters, so -n is still
        // delivered first and the error takes the place of the final false.
        opts->NextOption();
        ADD_FAILURE() << "the required option was not asked for";
    } catch (const EGetOpt& error) {
        EXPECT_EQ(error.Message, u"/opt/rilo/Rilomain: a required option (-q) is missing."_s);
    }

    // The table has no long names, so a double dash is refused even though n is a known letter.
    opts = make({u"--n"_s});
    EXPECT_THROW(
        {
            try {
                opts->NextOption();
            } catch (const EGetOpt& error) {
                EXPECT_EQ(error.Message, u"/opt/rilo/Rilomain: long option format not supported."_s);
                // Thrown again so that the outer EXPECT_THROW sees the type after the message has
                // been compared.
                throw;
            }
        },
        EGetOpt);
}

TEST(GetOptsTest, RequiredOptionWithoutParametersIsMissing)
{
    TGetOpts opts({kProgram});
    opts.SetOptions(u"q"_s);
    opts.SetOptFlags(u"-"_s);
    opts.SetReqFlags(u"x"_s);
    EXPECT_THROW(opts.NextOption(), EGetOpt);

    // Flags longer than the letters: the message still names what it can.
    TGetOpts odd({kProgram});
    // One required flag with no letter to match it: the message shows a lone dash where -q would
    // otherwise stand.
    odd.SetReqFlags(u"x"_s);
    try {
        odd.NextOption();
        ADD_FAILURE() << "the required option was not asked for";
    } catch (const EGetOpt& error) {
        EXPECT_EQ(error.Message, u"/opt/rilo/Rilomain: a required option (-) is missing."_s);
    }
}

TEST(GetOptsTest, HelpTextListsTheOptions)
{
    const QString help = CommandLineHelpText();
    EXPECT_TRUE(help.startsWith(u"The following command line parameters are available in Vexa: \r\n\r\n"_s));
    EXPECT_TRUE(help.endsWith(u" -c [file] \t : Config path name\r\n"_s));
    // The heading ends in two line breaks, which leaves eleven for the option lines.
    EXPECT_EQ(help.count(u"\r\n"_s), 13);
}

} // namespace
} // namespace rilo
