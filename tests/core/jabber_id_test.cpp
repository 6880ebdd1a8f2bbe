/*
 * Checks how a JID string is cut into user, domain and resource, which strings pass the separate
 * validity check, and how the IMS domain for an id is looked up through a configuration binding.
 * Parsing and validity are deliberately tested apart, because they disagree: "a@b@c" is split
 * without complaint but is not valid. The string tests need no setup, while a domain lookup
 * succeeds only after LoadConfigLibrary has been called on the binding it is given. The last test
 * moves a session context to another program folder and has to load again before reading from it.
 */
#include "core/jabber_id.h"

#include "core/config_binding.h"
#include "core/session_context.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// The slash is found first, so an "@" behind it belongs to the resource: "host/res@x" has no user.
// In what is left the first "@" ends the user, so "a@b@c/r/s" gives "a", "b@c" and "r/s". Nothing
// is trimmed or lowercased.
TEST(JabberIdTest, SplitsAtFirstSlashThenFirstAt)
{
    struct Case {
        QString text, user, domain, resource, bare, full;
    };
    const Case cases[] = {
        { u"123456789@im.example.com/Vexa"_s, u"123456789"_s, u"im.example.com"_s, u"Vexa"_s,
            u"123456789@im.example.com"_s, u"123456789@im.example.com/Vexa"_s },
        { u"im.example.com"_s, {}, u"im.example.com"_s, {}, u"im.example.com"_s, u"im.example.com"_s },
        { u"a@b/"_s, u"a"_s, u"b"_s, {}, u"a@b"_s, u"a@b"_s },
        { u"host/res@x"_s, {}, u"host"_s, u"res@x"_s, u"host"_s, u"host/res@x"_s },
        { u"a@b@c/r/s"_s, u"a"_s, u"b@c"_s, u"r/s"_s, u"a@b@c"_s, u"a@b@c/r/s"_s },
        { u" A@B "_s, u" A"_s, u"B "_s, {}, u" A@B "_s, u" A@B "_s },
        { u"@domain"_s, {}, u"domain"_s, {}, u"domain"_s, u"domain"_s },
        { u"/res"_s, {}, {}, u"res"_s, {}, u"/res"_s },
        { {}, {}, {}, {}, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const TJabberID jid(c.text);
        // Jid() returns the text as given, while FullJid() is put together from the parts and
        // drops a separator whose part is empty: "a@b/" comes back as "a@b", and "@domain" as
        // "domain".
        EXPECT_EQ(jid.Jid(), c.text);
        EXPECT_EQ(jid.User(), c.user);
        EXPECT_EQ(jid.Domain(), c.domain);
        EXPECT_EQ(jid.Resource(), c.resource);
        EXPECT_EQ(jid.BareJid(), c.bare);
        EXPECT_EQ(jid.FullJid(), c.full);
    }
}

TEST(JabberIdTest, ReparsingKeepsPartsTheNewTextLacks)
{
    TJabberID jid(u"user@old/res"_s);
    // Parse replaces only the parts it finds, so an object that is used again can mix two
    // addresses. The old user and resource survive here and show up in FullJid(), though Jid()
    // holds just the new text.
    jid.Parse(u"new.example.com"_s);
    EXPECT_EQ(jid.Jid(), u"new.example.com"_s);
    EXPECT_EQ(jid.Domain(), u"new.example.com"_s);
    EXPECT_EQ(jid.User(), u"user"_s);
    EXPECT_EQ(jid.Resource(), u"res"_s);
    EXPECT_EQ(jid.FullJid(), u"user@new.example.com/res"_s);
}

// Each part has its own set of characters. A space is accepted in the resource but not in the node
// or domain, and non-ASCII letters pass in the node but not in the domain. Empty parts are
// accepted, so "" and "@/" are valid.
TEST(JabberIdTest, IsValidJidChecksEachPartAgainstItsClass)
{
    struct Case {
        QString text;
        bool valid;
    };
    const Case cases[] = {
        { u"im.example-1.com"_s, true },
        { u"under_score.example"_s, true },
        { u"123@im.example.com/Vexa"_s, true },
        { u""_s, true },
        { u"@/"_s, true },
        { u"a!#$%()+,-.;=[]^_`{}~@host"_s, true },
        { u"\u674e\u96f7@host"_s, true },
        { u"a b@host"_s, false },
        { u"a@ho st"_s, false },
        { u"ho st"_s, false },
        { u"a@host/my res@x/y"_s, true },
        { u"a@b@c"_s, false },
        { u"a:b@host"_s, false },
        { u"a\\b@host"_s, false },
        { u"a|b@host"_s, false },
        { u"a*b@host"_s, false },
        { u"a\"b@host"_s, false },
        { u"a&b@host"_s, false },
        { u"a'b@host"_s, false },
        { u"a<b@host"_s, false },
        { u"a?b@host"_s, false },
        { u"a\u007fb@host"_s, false },
        { u"Host.COM"_s, true },
        { u"h\u00e9st"_s, false },
        // An "@" anywhere, even in the resource, starts the check in the node state.
        { u"h\u00e9st/a@b"_s, true },
        { u"h:st/a@b"_s, false },
        { u"host/\ttab"_s, false },
        { u"host/\ufffe"_s, false },
        // A character outside the basic plane is a surrogate pair, outside every class.
        { u"a@host/\U0001F600"_s, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(IsValidJid(c.text), c.valid);
    }
}

TEST(JabberIdTest, IsValidJidLimitsEachPartTo256Characters)
{
    const QString ok(256, u'a');
    const QString tooLong(257, u'a');
    // The limit applies to each part and not to the sum: the second entry has 256 + 1 + 256 + 1 +
    // 256 = 770 characters and is still valid, while 257 in a single part fails.
    const QStringList valid = { ok, ok + u"@"_s + ok + u"/"_s + ok, u"x@"_s + ok };
    const QStringList invalid
        = { tooLong, tooLong + u"@host"_s, u"user@"_s + tooLong, u"user@host/"_s + tooLong };
    for (const QString& text : valid)
        EXPECT_TRUE(IsValidJid(text)) << text.size();
    for (const QString& text : invalid)
        EXPECT_FALSE(IsValidJid(text)) << text.size();
}

// The IMS domain through a configuration binding: the stand-in library answers groups 1, 2,
// 11 and 12 with "ims<group>.fake".
TEST(ImsDomain, ComesFromTheConfigurationBinding)
{
    TConfigBinding binding(QString::fromUtf8(RILO_CONFIG_FAKES_DIR "/complete"));
    // An assertion, because without the library every row expecting a domain would fail for the
    // same reason.
    ASSERT_TRUE(binding.LoadConfigLibrary());
    struct Case {
        QString id;
        bool withResource;
        bool found;
        QString domain;
    };
    const Case cases[] = {
        { u"101011234"_s, false, true, u"ims1.fake"_s }, // group 1
        { u"101011234"_s, true, true, u"ims1.fake/Vexa"_s }, // the resource only when asked
        { u"101112234"_s, true, true, u"ims12.fake/Vexa"_s }, // group 12
        { u"101013234"_s, false, false, {} }, // group 3: no IMS host
        { u"101013234"_s, true, false, {} }, // the same with the resource flag
        { u"19999"_s, true, false, {} }, // no group at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        // A non-empty start value shows that a failed lookup clears the output instead of leaving
        // the caller's old domain in it.
        QString domain = u"stale"_s;
        EXPECT_EQ(GetImsDomain(binding, c.id, c.withResource, domain), c.found);
        EXPECT_EQ(domain, c.domain);
    }
    // A contact's JIDs as callers form them.
    QString domain;
    ASSERT_TRUE(GetImsDomain(binding, u"101011234"_s, true, domain));
    // The looked-up domain already ends in "/Vexa", so putting the id and "@" in front makes a
    // full JID, and parsing separates the resource again.
    const TJabberID contact(u"101011234@"_s + domain);
    EXPECT_EQ(contact.BareJid(), u"101011234@ims1.fake"_s);
    EXPECT_EQ(contact.Resource(), ServiceResource);
}

TEST(ImsDomain, WithoutALoadedLibraryNothingIsFound)
{
    TConfigBinding binding(QString::fromUtf8(RILO_CONFIG_FAKES_DIR "/complete"));
    // The folder is the one that works above, but nothing loads the library, and the lookup does
    // not do so by itself. Both flag values are tried because a resource must not be added to a
    // domain that was not found.
    for (bool withResource : { false, true }) {
        QString domain = u"stale"_s;
        EXPECT_FALSE(GetImsDomain(binding, u"101011234"_s, withResource, domain));
        EXPECT_TRUE(domain.isEmpty());
    }
}

// Two contexts side by side: each looks its domains up through its own binding.
TEST(ImsDomain, EachContextHasItsOwnBinding)
{
    TSessionContext loaded(QString::fromUtf8(RILO_CONFIG_FAKES_DIR "/complete"));
    TSessionContext unloaded(QString::fromUtf8(RILO_CONFIG_FAKES_DIR "/complete"));
    ASSERT_TRUE(loaded.Config.LoadConfigLibrary());
    QString domain;
    EXPECT_TRUE(GetImsDomain(loaded.Config, u"101012234"_s, false, domain));
    EXPECT_EQ(domain, u"ims2.fake"_s);
    // Only the result counts here, as the same variable was filled by the successful lookup
    // before.
    EXPECT_FALSE(GetImsDomain(unloaded.Config, u"101012234"_s, false, domain));

    // Moving the program folder frees the library bound under the old one.
    loaded.SetProgramFolder(QString::fromUtf8(RILO_CONFIG_FAKES_DIR "/GetSipTunnalServer"));
    // The move leaves the binding unloaded, so the caller has to load again before it reads from
    // the new folder.
    EXPECT_FALSE(loaded.Config.IsLoaded());
    ASSERT_TRUE(loaded.Config.LoadConfigLibrary());
    QString tunnel = u"stale"_s;
    loaded.Config.ReadSipTunnalServer(tunnel);
    EXPECT_TRUE(tunnel.isEmpty());
}

} // namespace
} // namespace rilo
