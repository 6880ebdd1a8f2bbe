/*
 * Tests how TConfigBinding loads a library from below a program folder and answers account lookups
 * through it. Most tests use fake libraries with recognisable answers; the last two use the one
 * the build ships. An account id is first reduced to a group code, and the library is asked by
 * that code, with 0 meaning that there is nothing to ask. Lookups yield data only between
 * LoadConfigLibrary and FreeConfigLibrary. A failed host lookup empties its output, whereas a
 * failed GetAccountConfig is recognised by the code "0", since other fields may keep old values.
 */
#include "core/config_binding.h"

#include "core/jabber_id.h"
#include "core/session_context.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// A program folder holding one of the stand-in libraries built for these tests.
QString FakeProgram(const char* variant)
{
    // Each variant is a complete program folder of its own; apart from "complete", a variant bears
    // the name of the export it lacks.
    return QString::fromUtf8(RILO_CONFIG_FAKES_DIR) + u'/' + QString::fromUtf8(variant);
}

TEST(AccountCode, IsTheNumberOfTheSecondFourthAndSixthCharacters)
{
    struct Case {
        // UTF-16 text, so that the table can hold digits outside ASCII.
        const char16_t* id;
        int code;
    };
    // The other positions are not checked: "x0x0x1" gives "001", so 1, and "123456789" gives
    // "246". The result 0 stands both for a true "000" and for an id that has no code, and callers
    // cannot tell them apart. If full-width digits counted, the last row would read "013" and give
    // 13.
    const Case cases[] = {
        {u"101011234", 1},     // "001"
        {u"x0x0x1", 1},        // exactly six characters
        {u"111112345", 112},   // "112"
        {u"101112345", 12},    // "012"
        {u"101111", 11},       // "011"
        {u"102030405", 0},     // "000"
        {u"123456789", 246},
        {u"19999", 0},         // five characters
        {u"", 0},
        {u"1a1112345", 0},     // letter at position 2
        {u"101a12345", 0},     // letter at position 4
        {u"10101x345", 0},     // letter at position 6
        {u"1 10102", 0},       // blank: no leading blanks allowed
        {u"1-10102", 0},       // sign
        {u"1+10102", 0},
        {u"1$20xC", 0},        // "$0C" is not hexadecimal twelve here
        {u"1\uFF101\uFF1123", 0}, // full-width digits are not decimal digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.id).toStdString());
        EXPECT_EQ(AccountCodeOf(QString::fromUtf16(c.id)), c.code);
    }
}

TEST(ConfigBinding, LoadsTheLibraryUnderTheProgramFolderAndFetchesThePublicAddresses)
{
    TConfigBinding binding(FakeProgram("complete"));
    // The name is known before loading, so it can be reported even when the load fails.
    EXPECT_EQ(binding.LibraryFileName(), FakeProgram("complete") + u"/Rilo/Dlls/RiloConfig.so"_s);
    ASSERT_TRUE(binding.LoadConfigLibrary());
    EXPECT_TRUE(binding.IsLoaded());
    // Loading alone fills PublicConfig; no separate call fetches it.
    EXPECT_EQ(binding.PublicConfig.WelcomeUrl, u"http://public.fake/welcome"_s);
    EXPECT_EQ(binding.PublicConfig.RegisterUrl, u"http://public.fake/register"_s);
    EXPECT_EQ(binding.PublicConfig.RegisterEndPath, u"/public/end"_s);
    EXPECT_EQ(binding.PublicConfig.HelpUrl, u"http://public.fake/help"_s);
    EXPECT_TRUE(binding.PublicConfig.Reserved.isEmpty());
}

TEST(ConfigBinding, RequiresEveryExportButTheSipTunnel)
{
    struct Case {
        const char* variant;
        bool loads;
    };
    // Only the tunnel export is optional. Lacking one of the others, the binding must refuse the
    // whole library and not stay half bound.
    const Case cases[] = {
        {"complete", true},
        {"GetSipTunnalServer", true},
        {"GetConfig", false},
        {"GetIMS", false},
        {"GetProxy", false},
        {"GetPublicConfig", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        TConfigBinding binding(FakeProgram(c.variant));
        // Makes sure that a refused load is due to the export and not to a file that was never
        // built.
        ASSERT_TRUE(QFile::exists(binding.LibraryFileName()));
        EXPECT_EQ(binding.LoadConfigLibrary(), c.loads);
        EXPECT_EQ(binding.IsLoaded(), c.loads);
    }
}

TEST(ConfigBinding, SipTunnelHostIsEmptyWithoutThatExport)
{
    TConfigBinding complete(FakeProgram("complete"));
    ASSERT_TRUE(complete.LoadConfigLibrary());
    // Old text in the output shows that the call really replaces it.
    QString host = u"stale"_s;
    complete.ReadSipTunnalServer(host);
    EXPECT_EQ(host, u"tunnel.fake"_s);

    TConfigBinding without(FakeProgram("GetSipTunnalServer"));
    ASSERT_TRUE(without.LoadConfigLibrary());
    // The host still holds "tunnel.fake" from the first binding, so an empty result proves that it
    // was cleared.
    without.ReadSipTunnalServer(host);
    EXPECT_TRUE(host.isEmpty());
}

TEST(ConfigBinding, MissingLibraryDoesNotLoadAndLookupsStayEmpty)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    TConfigBinding binding(empty.path());
    EXPECT_FALSE(binding.LoadConfigLibrary());
    EXPECT_FALSE(binding.IsLoaded());

    QString host = u"stale"_s;
    binding.ReadImsServer(u"101011234"_s, host);
    EXPECT_TRUE(host.isEmpty());
    TConfig_IMS_WEB record;
    // Without a library only the code is set, to "0"; the rest of the record must survive.
    record.WelcomeUrl = u"kept"_s;
    binding.GetAccountConfig(u"101011234"_s, record);
    EXPECT_EQ(record.Code, u"0"_s);
    EXPECT_EQ(record.WelcomeUrl, u"kept"_s);
}

// A library lying in the current folder must never be picked up in place of the program's own.
TEST(ConfigBinding, NeverLoadsALibraryRelativeToTheCurrentFolder)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(FakeProgram("complete")));
    // The bait has to be in place: a loader that searched the current folder would find a complete
    // library here.
    ASSERT_TRUE(QFile::exists(u"Rilo/Dlls/RiloConfig.so"_s));

    TConfigBinding fromEmpty(empty.path());
    // The outcomes are stored and checked only after the current folder has been put back.
    const bool loadedFromEmpty = fromEmpty.LoadConfigLibrary();
    // "." would lead to the bait, so a program folder that is not absolute yields no file name at
    // all and nothing to load.
    TConfigBinding fromRelative(u"."_s);
    const bool loadedFromRelative = fromRelative.LoadConfigLibrary();
    // This variant has no tunnel export. Had the bait been loaded in its place, the host below
    // would read "tunnel.fake" instead of staying empty.
    TConfigBinding fromOwn(FakeProgram("GetSipTunnalServer"));
    const bool loadedFromOwn = fromOwn.LoadConfigLibrary();
    QString host;
    fromOwn.ReadSipTunnalServer(host);
    QDir::setCurrent(saved);

    EXPECT_FALSE(loadedFromEmpty);
    EXPECT_FALSE(loadedFromRelative);
    EXPECT_TRUE(fromRelative.LibraryFileName().isEmpty());
    EXPECT_TRUE(loadedFromOwn);
    EXPECT_TRUE(host.isEmpty()) << "the library of the current folder was used";
}

TEST(ConfigBinding, AccountConfigOfAKnownGroupCarriesTheAccountIdAsCode)
{
    TConfigBinding binding(FakeProgram("complete"));
    ASSERT_TRUE(binding.LoadConfigLibrary());
    TConfig_IMS_WEB record;
    binding.GetAccountConfig(u"101112345"_s, record);
    // The library is asked for group 12, from the "0", "1" and "2" of the id, yet Code receives
    // the whole id and not the group number.
    EXPECT_EQ(record.Code, u"101112345"_s);
    EXPECT_EQ(record.ImsHost, u"ims12.fake"_s);
    EXPECT_EQ(record.WelcomeUrl, u"http://web.fake/welcome/12"_s);
    EXPECT_EQ(record.AccountUrl, u"http://web.fake/account/12"_s);
    EXPECT_EQ(record.TelbookUrl, u"http://web.fake/telbook/12"_s);
    EXPECT_EQ(record.CardUrl, u"http://web.fake/card/12"_s);
    EXPECT_EQ(record.RegisterUrl, u"http://web.fake/register/12"_s);
    EXPECT_EQ(record.RegisterEndPath, u"/end/12"_s);
    EXPECT_EQ(record.OrderUrl, u"http://web.fake/order/12"_s);
}

TEST(ConfigBinding, AccountConfigOfAnUnknownGroupHasCodeZero)
{
    TConfigBinding binding(FakeProgram("complete"));
    ASSERT_TRUE(binding.LoadConfigLibrary());

    // Group 3 exists as a code but not in the library: the library clears the record.
    TConfig_IMS_WEB record;
    record.ImsHost = u"old"_s;
    record.CardUrl = u"old"_s;
    // Characters two, four and six are "0", "0" and "3", so the library is asked for group 3 and
    // empties the fields it cannot fill.
    binding.GetAccountConfig(u"101013"_s, record);
    EXPECT_EQ(record.Code, u"0"_s);
    EXPECT_TRUE(record.ImsHost.isEmpty());
    EXPECT_TRUE(record.CardUrl.isEmpty());

    // Code 0: the library is not asked and the record keeps everything but its code.
    for (const QString& id : {u"12345"_s, u"1a1112345"_s, u"102030405"_s}) {
        SCOPED_TRACE(id.toStdString());
        TConfig_IMS_WEB kept;
        // The record starts with a valid code from an earlier account. It must not survive, or the
        // old fields would pass for those of the new id.
        kept.Code = u"111112345"_s;
        kept.ImsHost = u"old"_s;
        kept.CardUrl = u"old"_s;
        // The ids are too short, hold a letter at position two, or read "000"; each ends as code
        // 0.
        binding.GetAccountConfig(id, kept);
        EXPECT_EQ(kept.Code, u"0"_s);
        EXPECT_EQ(kept.ImsHost, u"old"_s);
        EXPECT_EQ(kept.CardUrl, u"old"_s);
    }
}

TEST(ConfigBinding, ImsServerFollowsTheAccountGroup)
{
    TConfigBinding binding(FakeProgram("complete"));
    ASSERT_TRUE(binding.LoadConfigLibrary());
    struct Case {
        QString id;
        QString host;
    };
    // The groups come from the same three characters: "101111234" gives "011", so 11, and
    // "111111234" gives "111". Unlike GetAccountConfig, this lookup leaves the same empty output
    // for an unknown group as for an id without a code.
    const Case cases[] = {
        {u"101011234"_s, u"ims1.fake"_s},
        {u"101012234"_s, u"ims2.fake"_s},
        {u"101111234"_s, u"ims11.fake"_s},
        {u"101112234"_s, u"ims12.fake"_s},
        {u"101013234"_s, QString()},  // group 3: none
        {u"111111234"_s, QString()},  // group 111: none
        {u"19999"_s, QString()},      // too short
        {u"1-10102"_s, QString()},    // not digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        // Set again for each case, so that an empty result cannot be left over from the case
        // before.
        QString host = u"stale"_s;
        binding.ReadImsServer(c.id, host);
        EXPECT_EQ(host, c.host);
    }
}

TEST(ConfigBinding, UnloadingLeavesEmptyLookupsAndReloadingWorks)
{
    TConfigBinding binding(FakeProgram("complete"));
    ASSERT_TRUE(binding.LoadConfigLibrary());
    binding.FreeConfigLibrary();
    EXPECT_FALSE(binding.IsLoaded());
    QString host = u"stale"_s;
    // The id has a known group, so only the missing library can make this lookup come back empty.
    binding.ReadImsServer(u"101011234"_s, host);
    EXPECT_TRUE(host.isEmpty());
    binding.ReadSipTunnalServer(host);
    EXPECT_TRUE(host.isEmpty());

    // The same object can be loaded again; freeing it does not use it up.
    ASSERT_TRUE(binding.LoadConfigLibrary());
    binding.ReadImsServer(u"101011234"_s, host);
    EXPECT_EQ(host, u"ims1.fake"_s);
}

// The binding against the library the build ships, with the deployment the build configured.
TEST(ConfigBinding, BindsTheShippedLibrary)
{
    TConfigBinding binding(QString::fromUtf8(RILO_CONFIG_PROGRAM_DIR));
    ASSERT_TRUE(binding.LoadConfigLibrary());
    // The configured hosts are joined to the address at compile time, so the macros must expand to
    // string literals.
    EXPECT_EQ(binding.PublicConfig.WelcomeUrl, u"http://" RILO_CONFIG_WEB_HOST_A "/riloweb/Welcome.do"_s);
    EXPECT_EQ(binding.PublicConfig.HelpUrl, u"http://" RILO_CONFIG_MAIN_SITE_HOST "/HelpForRilo.html"_s);

    QString host;
    binding.ReadImsServer(u"101011234"_s, host);
    EXPECT_EQ(host, QStringLiteral(RILO_CONFIG_IMS_HOST_1));
    binding.ReadImsServer(u"101112234"_s, host);
    EXPECT_EQ(host, QStringLiteral(RILO_CONFIG_IMS_HOST_12));
    binding.ReadSipTunnalServer(host);
    EXPECT_EQ(host, QStringLiteral(RILO_CONFIG_SIP_TUNNEL_HOST));

    // Any record can be the target; here it is the binding's own. The id belongs to group 11.
    binding.GetAccountConfig(u"101111234"_s, binding.AccountConfig);
    EXPECT_EQ(binding.AccountConfig.Code, u"101111234"_s);
    // The address ends at "riloid=": the library does not append the account id.
    EXPECT_EQ(binding.AccountConfig.TelbookUrl,
        u"http://" RILO_CONFIG_WEB_HOST_B "/Telephone/login.html?command=telbook&riloid="_s);
}

// A contact's domain end to end: the shipped library, bound by the context's binding,
// answering GetImsDomain.
TEST(ConfigBinding, ImsDomainOfEachGroupComesFromTheShippedLibrary)
{
    TSessionContext context(QString::fromUtf8(RILO_CONFIG_PROGRAM_DIR));
    // A reference, not a copy: the library is loaded into, and later freed from, the binding that
    // the context holds.
    TConfigBinding& binding = context.Config;
    ASSERT_TRUE(binding.LoadConfigLibrary());

    struct Case {
        QString id;
        QString host; // empty: not found
    };
    // The first four rows must stay the known groups, because the check for different servers
    // below takes them by position.
    const Case cases[] = {
        {u"101011234"_s, QStringLiteral(RILO_CONFIG_IMS_HOST_1)},
        {u"101012234"_s, QStringLiteral(RILO_CONFIG_IMS_HOST_2)},
        {u"101111234"_s, QStringLiteral(RILO_CONFIG_IMS_HOST_11)},
        {u"101112234"_s, QStringLiteral(RILO_CONFIG_IMS_HOST_12)},
        {u"101013234"_s, QString()}, // group 3: the library knows no such group
        {u"191912345"_s, QString()}, // group 992
        {u"1a1011234"_s, QString()}, // no account code
        {u"10101"_s, QString()},     // too short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        // An empty host marks a row as not found, so the four configured hosts must not be empty.
        const bool known = !c.host.isEmpty();
        QString domain = u"stale"_s;
        EXPECT_EQ(GetImsDomain(binding, c.id, false, domain), known);
        EXPECT_EQ(domain, c.host);
        // The domain still holds the plain host from the call before, so this also shows that the
        // result is replaced and not added to. With true the host gets a suffix; for an unknown
        // account the output is empty, without even the suffix.
        EXPECT_EQ(GetImsDomain(binding, c.id, true, domain), known);
        EXPECT_EQ(domain, known ? c.host + u"/Vexa"_s : QString());
    }
    // The four groups reach four different servers.
    QStringList hosts;
    for (int i = 0; i < 4; ++i)
        hosts << cases[i].host;
    // Equal hosts collapse into one, so a build configured with the same server for two groups
    // fails here.
    hosts.removeDuplicates();
    EXPECT_EQ(hosts.size(), 4);

    // Once the library is gone no account has a domain.
    binding.FreeConfigLibrary();
    QString domain = u"stale"_s;
    // This id was answered in the first row, so the failure comes from the freed library: nothing
    // is remembered from the earlier lookup.
    EXPECT_FALSE(GetImsDomain(binding, u"101011234"_s, true, domain));
    EXPECT_TRUE(domain.isEmpty());
}

} // namespace
} // namespace rilo
