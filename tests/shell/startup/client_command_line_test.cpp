/*
 * Checks how the start parameters become a set of values and how they become a text fit to be
 * shown. The parameterised cases compare the text, in which passwords are masked, while the other
 * tests pass whole parameter lists, program name first, and check the values read. The two meet
 * when a line cannot be used, as the toast quotes the masked text. Such a line ends in one of two
 * exceptions: ESilentAbort after a toast, or EGetOpt with nothing shown.
 */
#include "shell/startup/client_command_line.h"

#include "core/silent_abort.h"
#include "shell/startup/get_opts.h"
#include "support/recording_services.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// The text is what should follow the program path. Each parameter brings its own leading blank, so
// no parameters mean an empty text.
struct MaskCase {
    QStringList parameters;
    QString text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MaskCase; otherwise a failure would print the raw bytes of the case.
void PrintTo(const MaskCase& c, std::ostream* os)
{
    *os << c.parameters.join(u' ').toStdString();
}

class CommandLineTextTest : public ::testing::TestWithParam<MaskCase> { };

TEST_P(CommandLineTextTest, ShowsEveryParameterAfterABlankWithThePasswordMasked)
{
    EXPECT_EQ(GetCommandLineText(QStringList { u"/opt/rilo/Rilomain"_s } + GetParam().parameters),
        u" /opt/rilo/Rilomain"_s + GetParam().text);
}

// The mask has six asterisks whatever the length of the password, and option names match in either
// case. A parameter that starts with a dash is not taken as the password, so "-p -m stray" stays
// as it is.
INSTANTIATE_TEST_SUITE_P(Parameters, CommandLineTextTest,
    ::testing::Values(MaskCase { {}, {} }, MaskCase { { u"-p"_s, u"S3cret"_s }, u" -p ******"_s },
        MaskCase { { u"/P"_s, u"S3cret"_s, u"-d"_s }, u" /P ****** -d"_s },
        MaskCase { { u"-password"_s, u"S3cret"_s }, u" -password ******"_s },
        MaskCase { { u"--password"_s, u"S3cret"_s }, u" --password ******"_s },
        MaskCase { { u"--PassWord=S3cret"_s }, u" --PassWord=******"_s },
        MaskCase {
            { u"-j"_s, u"a@b"_s, u"--profile"_s, u"p"_s, u"-r"_s, u"pw"_s }, u" -j a@b --profile p -r pw"_s },
        MaskCase { { u"-p"_s, u"-m"_s, u"stray"_s }, u" -p -m stray"_s },
        MaskCase { { u"-j"_s, u"a@b"_s, u"-p"_s }, u" -j a@b -p"_s },
        MaskCase { { u"-p"_s, u"x"_s, u"stray"_s, u"-p"_s, u"y"_s }, u" -p ****** stray -p ******"_s }));

TEST(ClientCommandLineTest, ReadsEveryOptionOfTheTable)
{
    const TClientCommandLine values = ReadClientCommandLine(
        { u"prog"_s, u"-d"_s, u"-m"_s, u"-t"_s, u"-v"_s, u"-a"_s, u"-x"_s, u"no"_s, u"-j"_s, u"A@B"_s,
            u"-p"_s, u"pw"_s, u"-r"_s, u"Res"_s, u"-i"_s, u"abc"_s, u"--profile=Home"_s, u"-c"_s, u"/c.xml"_s,
            u"-s"_s, u"Busy"_s, u"-w"_s, u"dnd"_s, u"-o"_s, u"/d.xml"_s },
        u"default"_s, nullptr);
    EXPECT_TRUE(values.Debug && values.Minimized && values.OnTop && values.Invisible && values.AATest);
    EXPECT_FALSE(values.Help);
    EXPECT_EQ(values.Expanded, u"no"_s);
    EXPECT_EQ(values.Jid, u"A@B"_s);
    EXPECT_EQ(values.Password, u"pw"_s);
    EXPECT_EQ(values.Resource, u"Res"_s);
    // A priority that is not a number reads as 0, while one that is not given stays at -1.
    EXPECT_EQ(values.Priority, 0);
    EXPECT_EQ(values.Profile, u"Home"_s);
    EXPECT_TRUE(values.ProfileGiven);
    EXPECT_EQ(values.Config, u"/c.xml"_s);
    EXPECT_EQ(values.Status, u"Busy"_s);
    EXPECT_EQ(values.Show, u"dnd"_s);
    EXPECT_EQ(values.Xmpp, u"/d.xml"_s);
}

TEST(ClientCommandLineTest, NoParametersGiveTheDefaults)
{
    const TClientCommandLine values = ReadClientCommandLine({ u"prog"_s }, u"联机"_s, nullptr);
    EXPECT_EQ(values.Status, u"联机"_s);
    EXPECT_EQ(values.Priority, -1);
    EXPECT_FALSE(values.ProfileGiven);
    // An empty optional tells an option that was not given from one given with an empty value.
    EXPECT_FALSE(values.Expanded.has_value());
    EXPECT_FALSE(values.Xmpp.has_value());
}

TEST(ClientCommandLineTest, ABareParameterIsShownMaskedAndAborts)
{
    test::RecordingUi ui;
    EXPECT_THROW(
        ReadClientCommandLine({ u"prog"_s, u"--password=Hidden1"_s, u"bare"_s }, {}, &ui), ESilentAbort);
    EXPECT_EQ(ui.calls,
        (std::vector<test::Call> {
            { u"ShowRiser"_s, { u"Invalid command line: prog --password=****** bare"_s } } }));
}

TEST(ClientCommandLineTest, AValueOptionAtTheEndIsAParserError)
{
    test::RecordingUi ui;
    EXPECT_THROW(ReadClientCommandLine({ u"prog"_s, u"-j"_s }, {}, &ui), EGetOpt);
    // Here the exception alone carries the error, so the caller has to report it.
    EXPECT_TRUE(ui.calls.IsEmpty());
}

} // namespace
} // namespace rilo
