// The service browser on a recording stream: requests, replies, the shared cache, the history,
// sorting and the list's menu.

#include "shell/tool_windows/browse_form.h"

#include "core/jabber_iq.h"
#include "core/xml_tag.h"
#include "shell/tool_windows/browse_frames.h"

#include "support/gui_application.h"
#include "support/qstring_printer.h"
#include "support/recording_shell_services.h"
#include "support/session_fixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Takes the place of the services a form calls, and keeps the JID of each profile asked for so
// that a test can compare it.
class RecordingBrowseServices : public TBrowseServices {
public:
    void ShowProfile(const QString& jid) override { calls.Add(u"ShowProfile"_s, { jid }); }
    test::CallLog calls;
};

// An entity's browse record with the children given as XML.
QString Record(const QString& jid, const QString& category, const QString& name, const QString& children)
{
    // The category becomes the element name, so %2 stands in both the opening and the closing tag.
    // The values go in unescaped: children is meant as markup, and a name must already be valid
    // inside an attribute. The four arguments are replaced in one pass, so a "%1" within children
    // would stay as it is.
    return uR"(<%2 xmlns="jabber:iq:browse" jid="%1" name="%3">%4</%2>)"_s.arg(jid, category, name, children);
}

// Gives each test a connected session, an empty browse cache and a record of what was sent. The
// usual path is Create, then an address typed into cboJID and btnGoClick, then Answer, which finds
// the id of the request in sent and feeds a matching reply back through the session.
class BrowseFormTest : public test::SessionFixture {
protected:
    static void SetUpTestSuite() { test::EnsureGuiApplication(); }

    void SetUp() override
    {
        test::SessionFixture::SetUp();
        // The cache is one object for the whole process. A record left by an earlier test would
        // answer a browse here, and the request the test expects would not be sent.
        TBrowseCache::Instance().Clear();
        MakeConnectedSession();
        // Connecting sends stanzas of its own; dropping them lets the tests count and index only
        // what they cause.
        sent.clear();
    }
    void TearDown() override
    {
        // The forms were created on the session's context, so they are destroyed while it still
        // exists, before the base class takes it down.
        forms.clear();
        TBrowseCache::Instance().Clear();
        test::SessionFixture::TearDown();
    }

    TfrmBrowse& Create()
    {
        // The vector owns the form. The returned reference stays valid when more forms are added,
        // because growing the vector moves only the pointers.
        forms.emplace_back(CreateDockable<TfrmBrowse>(context, &windows, &services));
        return *forms.back();
    }

    // The id of the last browse request sent to the address; fails when there is none.
    QString RequestId(const QString& jid)
    {
        // Searched from the newest back, since a refresh asks the same address twice and only the
        // latest id is still awaited. The address is compared exactly: a request sent to
        // "SVC.example.net" is not found as "svc.example.net".
        for (qsizetype i = sent.size() - 1; i >= 0; --i) {
            const auto tag = test::XmlFixture(sent[i]);
            if (tag && tag->GetAttr(u"to"_s) == jid && sent[i].contains(u"jabber:iq:browse"_s))
                return tag->GetAttr(u"id"_s);
        }
        ADD_FAILURE() << "no browse request to " << jid.toStdString();
        return QString();
    }

    // The address answers its last request with the record (or an error).
    void Answer(const QString& jid, const QString& record, const QString& from = QString(),
        const QString& type = u"result"_s)
    {
        // An empty from means that the address asked is also the sender. Tests pass another one to
        // play a foreign sender, or the same address in other letter case.
        Receive(uR"(<iq type="%1" from="%2" id="%3">%4</iq>)"_s.arg(
            type, from.isEmpty() ? jid : from, RequestId(jid), record));
    }

    // Browses the address in the form and answers with an entity of that name and children.
    void BrowseAnswered(TfrmBrowse& form, const QString& jid, const QString& children = QString())
    {
        // With the address in the cache, the click leaves no pending request and nothing is
        // answered, so children is ignored then. Otherwise the entity is named after the text
        // before the first dot: "a.example.net" gives "a".
        form.cboJID->setEditText(jid);
        form.btnGoClick();
        if (form.PendingRequest())
            Answer(jid, Record(jid, u"service"_s, jid.section(u'.', 0, 0), children));
    }

    // The texts as the model shows them, in its current row order, so sorting can be checked too.
    // Column 0 holds the name, 1 the JID and 2 the type.
    static QStringList Column(const TfrmBrowse& form, int column)
    {
        QStringList texts;
        for (int row = 0; row < form.model->rowCount(); ++row)
            texts.append(form.model->data(form.model->index(row, column), Qt::DisplayRole).toString());
        return texts;
    }

    static QStringList Namespaces(const TfrmBrowse& form)
    {
        QStringList texts;
        for (int row = 0; row < form.frameNamespaces->lstBox->count(); ++row)
            texts.append(form.frameNamespaces->lstBox->item(row)->text());
        return texts;
    }

    // Counts over sent, so clearing sent starts the count again. Each text adds 0 or 1, however
    // often it names the namespace.
    int BrowseRequests() const
    {
        int count = 0;
        for (const QString& text : sent)
            count += text.contains(u"jabber:iq:browse"_s);
        return count;
    }

    // Every form gets pointers to windows and services. Members are destroyed in reverse order, so
    // with forms declared last both outlive any form still left.
    test::RecordingShellWindow windows;
    RecordingBrowseServices services;
    std::vector<std::unique_ptr<TfrmBrowse>> forms;
};

TEST_F(BrowseFormTest, ReplyShowsTheEntityItsNamespacesActionsAndChildren)
{
    TfrmBrowse& form = Create();
    form.cboJID->setEditText(u"conf.example.net"_s);
    form.btnGoClick();
    ASSERT_NE(form.PendingRequest(), nullptr);
    const auto request = test::XmlFixture(sent.last());
    EXPECT_EQ(request->GetName(), u"iq"_s);
    EXPECT_EQ(request->GetAttr(u"type"_s), u"get"_s);
    EXPECT_EQ(request->FirstChild(u"query"_s)->GetAttr(u"xmlns"_s), u"jabber:iq:browse"_s);
    // The limit in seconds; the timeout test advances the clock by 31000 ms to pass it.
    EXPECT_EQ(form.PendingRequest()->TimeoutSeconds(), 30);

    // The record holds five elements, of which the two ns belong to the entity and three are
    // children, hence the count of 3 below. The children differ in what they give: a room with a
    // name and a namespace of its own, an item with a category but no name, and an item with
    // neither.
    Answer(u"conf.example.net"_s,
        Record(u"conf.example.net"_s, u"conference"_s, u"Rooms"_s,
            uR"(<ns>jabber:iq:register</ns><ns>http://jabber.org/protocol/muc</ns>)"
            uR"(<conference jid="room1@conf.example.net" name="Room one" type="public"><ns>jabber:iq:version</ns></conference>)"
            uR"(<item category="user" jid="bob@example.net" type="client"/>)"
            uR"(<item jid="x.example.net" type="odd"/>)"_s));

    EXPECT_EQ(form.PendingRequest(), nullptr);
    EXPECT_EQ(form.lblHeader->text(), u"会议"_s);
    EXPECT_EQ(form.lblTitle->text(), u"会议: Rooms"_s);
    // The entity names itself: whatever markup it sends shows as text.
    EXPECT_EQ(form.lblTitle->textFormat(), Qt::PlainText);
    EXPECT_EQ(form.lblHeader->textFormat(), Qt::PlainText);
    EXPECT_EQ(form.lblCount->text(), u"3 对象"_s);
    // The room's own jabber:iq:version is missing here on purpose: a child's namespaces stay with
    // its item and don't count as the entity's.
    EXPECT_EQ(
        Namespaces(form), (QStringList { u"jabber:iq:register"_s, u"http://jabber.org/protocol/muc"_s }));
    // The entity offers registration and conferences by its two namespaces, but no search, so that
    // action stays hidden.
    EXPECT_FALSE(form.frameActions->lblRegister->isHidden());
    EXPECT_TRUE(form.frameActions->lblSearch->isHidden());
    EXPECT_FALSE(form.frameActions->lblConference->isHidden());
    // A row shows the name, or the JID without one; the child's category or element name gives the image.
    EXPECT_EQ(Column(form, 0), (QStringList { u"Room one"_s, u"bob@example.net"_s, u"x.example.net"_s }));
    EXPECT_EQ(Column(form, 2), (QStringList { u"public"_s, u"client"_s, u"odd"_s }));
    ASSERT_EQ(form.Items().size(), 3u);
    EXPECT_EQ(form.Items()[0]->ImageIndex, browse_image_conference);
    EXPECT_EQ(form.Items()[0]->Namespaces, QStringList { u"jabber:iq:version"_s });
    EXPECT_EQ(form.Items()[1]->ImageIndex, browse_image_user);
    EXPECT_EQ(form.Items()[2]->ImageIndex, browse_image_other);
}

TEST_F(BrowseFormTest, CategoriesGiveTheirImagesAndCaptions)
{
    // The images are given as plain numbers, not by the browse_image constants, so a change in
    // their numbering fails here.
    const struct {
        QString category;
        int image;
        QString caption;
    } cases[] = { { u"user"_s, 0, u"用户"_s }, { u"conference"_s, 1, u"会议"_s },
        { u"render"_s, 2, u"Rendering Svc."_s }, { u"keyword"_s, 3, u"Keyword Lookup"_s },
        { u"item"_s, 4, u"Jabber 对象"_s }, { u"service"_s, 5, u"服务"_s },
        { u"headline"_s, 6, u"Headline Svc."_s }, { u"application"_s, 7, u"应用"_s } };
    for (const auto& c : cases) {
        EXPECT_EQ(BrowseCategoryImage(c.category), c.image) << c.category.toStdString();
        EXPECT_EQ(BrowseCategoryCaption(c.category), c.caption) << c.category.toStdString();
    }
}

TEST_F(BrowseFormTest, ErrorOrEmptyReplyShowsTheErrorTitleOnlyAndIsNotCached)
{
    // One reply is an error, the other a result without any record in it. Both must end the same
    // way. The second round also depends on the first having cached nothing: otherwise its click
    // would send no request.
    for (const QString& reply :
        { uR"(<iq type="error" from="a.example.net" id="%1"><error code="503"/></iq>)"_s,
            uR"(<iq type="result" from="a.example.net" id="%1"/>)"_s }) {
        TfrmBrowse& form = Create();
        form.cboJID->setEditText(u"a.example.net"_s);
        form.btnGoClick();
        Receive(reply.arg(RequestId(u"a.example.net"_s)));
        EXPECT_EQ(form.lblTitle->text(), u"浏览这个Jabber Object时出错!"_s);
        EXPECT_EQ(form.model->rowCount(), 0);
        EXPECT_EQ(form.PendingRequest(), nullptr);
        EXPECT_EQ(TBrowseCache::Instance().Count(), 0);
    }
}

TEST_F(BrowseFormTest, SecondBrowseComesFromTheCacheSharedByWindowsAndRefreshAsksAgain)
{
    TfrmBrowse& first = Create();
    BrowseAnswered(first, u"svc.example.net"_s, uR"(<item jid="a.svc.example.net"/>)"_s);
    ASSERT_EQ(BrowseRequests(), 1);

    // Another window, the address in other letter case: no request, the same children.
    TfrmBrowse& second = Create();
    // The cache finds an address whatever its letter case, so the record stored for
    // "svc.example.net" answers this one.
    second.cboJID->setEditText(u"SVC.example.net"_s);
    second.btnGoClick();
    EXPECT_EQ(BrowseRequests(), 1);
    EXPECT_EQ(second.PendingRequest(), nullptr);
    EXPECT_EQ(Column(second, 1), QStringList { u"a.svc.example.net"_s });

    // Refresh asks the address again and refills the cache with the new reply.
    second.btnRefreshClick();
    EXPECT_EQ(BrowseRequests(), 2);
    // The request went to the address as typed, in capitals, while the reply comes from the
    // lower-case form. The sender check has to take the two as the same address, or the refreshed
    // list would never show.
    Answer(u"SVC.example.net"_s,
        Record(u"svc.example.net"_s, u"service"_s, u"svc"_s, uR"(<item jid="b.svc.example.net"/>)"_s),
        u"svc.example.net"_s);
    EXPECT_EQ(Column(second, 1), QStringList { u"b.svc.example.net"_s });
    // The first window still shows the old child. Browsing again gives it the record that the
    // second window's refresh stored, without a request of its own.
    first.cboJID->setEditText(u"svc.example.net"_s);
    first.btnGoClick();
    EXPECT_EQ(BrowseRequests(), 2);
    EXPECT_EQ(Column(first, 1), QStringList { u"b.svc.example.net"_s });
}

TEST_F(BrowseFormTest, ReplyIsCachedUnderTheAddressAskedNotTheJidItClaims)
{
    TfrmBrowse& form = Create();
    form.cboJID->setEditText(u"evil.example.net"_s);
    form.btnGoClick();
    // The entity names another address as itself.
    Answer(u"evil.example.net"_s,
        Record(u"bank.example.net"_s, u"service"_s, u"Bank"_s, uR"(<item jid="phish.example.net"/>)"_s));
    EXPECT_EQ(form.lblTitle->text(), u"服务: Bank"_s);
    // The claimed name is shown, but the record is stored under the address that was asked. Were
    // the claimed JID the key, one entity could plant a record for another.
    EXPECT_NE(TBrowseCache::Instance().Find(u"evil.example.net"_s), nullptr);
    EXPECT_EQ(TBrowseCache::Instance().Find(u"bank.example.net"_s), nullptr);

    // Browsing the claimed address asks it.
    form.cboJID->setEditText(u"bank.example.net"_s);
    form.btnGoClick();
    EXPECT_NE(form.PendingRequest(), nullptr);
    EXPECT_EQ(BrowseRequests(), 2);
    // The earlier children are gone while the new request waits, so they can't be taken for those
    // of the address now shown.
    EXPECT_EQ(form.model->rowCount(), 0);
}

TEST_F(BrowseFormTest, ReplyFromAnotherSenderIsNeitherShownNorCached)
{
    TfrmBrowse& form = Create();
    form.cboJID->setEditText(u"svc.example.net"_s);
    form.btnGoClick();
    // The id is the right one and the record looks right; only the sender differs. That alone must
    // keep it out, and the request must go on waiting.
    Answer(u"svc.example.net"_s,
        Record(u"svc.example.net"_s, u"service"_s, u"Forged"_s, uR"(<item jid="x.example.net"/>)"_s),
        u"mallory@example.net/res"_s);
    EXPECT_EQ(form.model->rowCount(), 0);
    EXPECT_TRUE(form.lblTitle->text().isEmpty());
    EXPECT_EQ(TBrowseCache::Instance().Count(), 0);
    // Still waiting: the real reply is shown.
    ASSERT_NE(form.PendingRequest(), nullptr);
    Answer(u"svc.example.net"_s, Record(u"svc.example.net"_s, u"service"_s, u"Real"_s, QString()));
    EXPECT_EQ(form.lblTitle->text(), u"服务: Real"_s);

    // Handed a foreign reply directly (as a request would if it let one through): ignored too.
    form.cboJID->setEditText(u"other.example.net"_s);
    // Refresh passes over the cache, so a request to this address is sure to be waiting when the
    // forged reply comes.
    form.btnRefreshClick();
    const auto forged = test::XmlFixture(
        uR"(<iq type="result" from="mallory@example.net"><service jid="other.example.net" name="F"><item jid="z"/></service></iq>)"_s);
    // Calling the handler directly skips the session's own matching of replies, so this tests the
    // form's check of the sender by itself.
    form.HandleReply(u"xml"_s, forged.get(), false);
    EXPECT_EQ(form.model->rowCount(), 0);
    EXPECT_EQ(TBrowseCache::Instance().Find(u"other.example.net"_s), nullptr);
}

// A reply without "from" comes from the own account (the server answering for it): it counts
// for a request to the own account or the own server, never for anyone else's.
TEST_F(BrowseFormTest, ReplyWithoutFromCountsOnlyForTheOwnAccountOrServer)
{
    struct Row {
        QString asked;
        bool shown;
    };
    for (const Row& row : { Row { u"alice@example.net"_s, true }, Row { u"Alice@Example.NET"_s, true },
             Row { u"example.net"_s, true }, Row { u"svc.example.net"_s, false },
             Row { u"bob@example.net"_s, false }, Row { u"alice@example.net/home"_s, false } }) {
        TBrowseCache::Instance().Clear();
        TfrmBrowse& form = Create();
        form.cboJID->setEditText(row.asked);
        form.btnRefreshClick();
        // The record repeats the asked address as its jid in every row, so a rejection can come
        // only from the missing sender. Its one item makes the difference visible: one row if
        // shown, none if not.
        const auto reply = test::XmlFixture(
            uR"(<iq type="result"><user xmlns="jabber:iq:browse" jid="%1" name="Own"><item jid="x.example.net"/></user></iq>)"_s
                .arg(row.asked));
        form.HandleReply(u"xml"_s, reply.get(), false);
        EXPECT_EQ(form.model->rowCount(), row.shown ? 1 : 0) << row.asked.toStdString();
        EXPECT_EQ(TBrowseCache::Instance().Find(row.asked) != nullptr, row.shown) << row.asked.toStdString();
    }

    // Through the session: the own account's reply without "from" reaches the window.
    TBrowseCache::Instance().Clear();
    TfrmBrowse& form = Create();
    form.cboJID->setEditText(u"alice@example.net"_s);
    form.btnGoClick();
    Receive(uR"(<iq type="result" id="%1"><user xmlns="jabber:iq:browse" jid="alice@example.net" name="Own"/></iq>)"_s.arg(
        RequestId(u"alice@example.net"_s)));
    EXPECT_EQ(form.PendingRequest(), nullptr);
    EXPECT_EQ(form.lblTitle->text(), form.lblHeader->text() + u": Own"_s);
}

TEST_F(BrowseFormTest, TimeoutLeavesAnEmptyViewAndForgetsTheRequest)
{
    TfrmBrowse& form = Create();
    form.cboJID->setEditText(u"slow.example.net"_s);
    form.btnGoClick();
    ASSERT_NE(form.PendingRequest(), nullptr);
    // One second more than the 30 the request allows.
    clock.Advance(31000);
    EXPECT_EQ(form.PendingRequest(), nullptr);
    EXPECT_EQ(form.model->rowCount(), 0);
    EXPECT_TRUE(form.lblTitle->text().isEmpty());
}

TEST_F(BrowseFormTest, InvalidAddressSendsNothing)
{
    TfrmBrowse& form = Create();
    // Browse is called directly, with an address that has two @ signs and can't be parsed as a
    // JID. It must stop before anything is sent or left pending.
    form.Browse(u"bad@@address"_s, false);
    EXPECT_EQ(BrowseRequests(), 0);
    EXPECT_EQ(form.PendingRequest(), nullptr);
}

TEST_F(BrowseFormTest, OfflineBrowsingAndQueriesSendNothingAndLeaveTheViewEmpty)
{
    TfrmBrowse& form = Create();
    BrowseAnswered(
        form, u"p.example.net"_s, uR"(<item jid="v.example.net"><ns>jabber:iq:version</ns></item>)"_s);
    // The connection is lost after one answer, so "p.example.net" is the only address in the cache
    // from here on.
    session->HandleDisconnected();
    ASSERT_FALSE(session->Active());
    sent.clear();

    // The cache still answers; the queries of the list go nowhere.
    form.btnBackClick();
    form.btnFwdClick();
    form.cboJID->setEditText(u"p.example.net"_s);
    form.btnGoClick();
    ASSERT_EQ(form.model->rowCount(), 1);
    form.vwBrowse->SelectRow(0);
    // The menu item stays enabled offline because it follows what the child offers. The click
    // itself has to cope with the lost connection.
    ASSERT_TRUE(form.mnuVersion->isEnabled());
    form.mnuVersionClick();

    // Refresh doesn't fall back on the cache: although "p.example.net" is stored, the view ends up
    // empty.
    form.btnRefreshClick();
    EXPECT_EQ(form.PendingRequest(), nullptr);
    EXPECT_EQ(form.model->rowCount(), 0);
    // This address was never answered, so the cache has nothing for it, and offline no request may
    // go out either.
    form.cboJID->setEditText(u"q.example.net"_s);
    form.btnGoClick();
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(BrowseFormTest, BackAndForwardWalkTheHistoryFromTheCache)
{
    TfrmBrowse& form = Create();
    for (const QString& jid : { u"a.example.net"_s, u"b.example.net"_s, u"c.example.net"_s })
        BrowseAnswered(form, jid);
    // One request for each address. The same number at the end shows that walking the history
    // asked nothing again.
    ASSERT_EQ(BrowseRequests(), 3);
    EXPECT_TRUE(form.btnBack->isEnabled());

    form.btnBackClick();
    EXPECT_EQ(form.cboJID->currentText(), u"b.example.net"_s);
    EXPECT_EQ(form.lblTitle->text(), u"服务: b"_s);
    EXPECT_TRUE(form.btnBack->isEnabled());
    EXPECT_TRUE(form.btnFwd->isEnabled());
    form.btnBackClick();
    EXPECT_EQ(form.cboJID->currentText(), u"a.example.net"_s);
    // The first entry is reached, so there is nothing further back.
    EXPECT_FALSE(form.btnBack->isEnabled());

    form.btnFwdClick();
    EXPECT_EQ(form.cboJID->currentText(), u"b.example.net"_s);
    EXPECT_TRUE(form.btnFwd->isEnabled());
    form.btnFwdClick();
    EXPECT_EQ(form.cboJID->currentText(), u"c.example.net"_s);
    EXPECT_EQ(form.lblTitle->text(), u"服务: c"_s);
    EXPECT_FALSE(form.btnFwd->isEnabled());
    EXPECT_TRUE(form.btnBack->isEnabled());
    // Every step came from the cache.
    EXPECT_EQ(BrowseRequests(), 3);
}

TEST_F(BrowseFormTest, BrowsingAfterGoingBackDropsTheLaterEntries)
{
    TfrmBrowse& form = Create();
    for (const QString& jid : { u"a.example.net"_s, u"b.example.net"_s, u"c.example.net"_s })
        BrowseAnswered(form, jid);
    form.btnBackClick();
    form.btnBackClick();
    // Two steps back from c lead to a. Browsing d then cuts off b and c and adds itself behind a,
    // as a web browser does.
    BrowseAnswered(form, u"d.example.net"_s);
    EXPECT_EQ(form.History(), (QStringList { u"a.example.net"_s, u"d.example.net"_s }));
    // The position counts from 1: with two entries, 2 means that the last one is shown.
    EXPECT_EQ(form.HistoryPosition(), 2);
    EXPECT_EQ(form.cboJID->count(), 2);
}

TEST_F(BrowseFormTest, AddressListShowsTheLastElevenEntriesOldestFirst)
{
    TfrmBrowse& form = Create();
    // The entries are added directly, without browsing. Of 13 the list keeps the last 11, so it
    // begins with number 13 - 11 + 1 = 3.
    for (int i = 1; i <= 13; ++i)
        form.AddHistory(u"e%1.example.net"_s.arg(i));
    ASSERT_EQ(form.cboJID->count(), 11);
    EXPECT_EQ(form.cboJID->itemText(0), u"e3.example.net"_s);
    EXPECT_EQ(form.cboJID->itemText(10), u"e13.example.net"_s);
}

TEST_F(BrowseFormTest, HomeBrowsesTheOwnServerAndDisablesBothDirections)
{
    TfrmBrowse& form = Create();
    BrowseAnswered(form, u"a.example.net"_s);
    form.btnHomeClick();
    // The own server isn't in the cache yet, so going home sends a request. RequestId fails the
    // test by itself if there is none.
    EXPECT_EQ(RequestId(u"example.net"_s).isEmpty(), false);
    EXPECT_EQ(form.cboJID->currentText(), u"example.net"_s);
    EXPECT_FALSE(form.btnBack->isEnabled());
    EXPECT_FALSE(form.btnFwd->isEnabled());
}

TEST_F(BrowseFormTest, ThirtyChildrenShowTheirCountInTheStatusBar)
{
    QString children;
    // The children have JIDs numbered from 0 to 29, so each is a different entity and none can be
    // merged with another.
    for (int i = 0; i < 30; ++i)
        children += uR"(<item jid="n%1.example.net"/>)"_s.arg(i);
    TfrmBrowse& form = Create();
    BrowseAnswered(form, u"big.example.net"_s, children);
    EXPECT_EQ(form.lblCount->text(), u"30 对象"_s);
    EXPECT_EQ(form.model->rowCount(), 30);
}

TEST_F(BrowseFormTest, ColumnClickSortsAndTheSameColumnAgainReversesForEveryWindow)
{
    TfrmBrowse& form = Create();
    BrowseAnswered(form, u"s.example.net"_s,
        uR"(<item jid="2@x" name="beta" type="c"/><item jid="3@x" name="Alpha" type="a"/><item jid="1@x" name="gamma" type="b"/>)"_s);
    form.vwBrowseColumnClick(0);
    EXPECT_EQ(Column(form, 0), (QStringList { u"Alpha"_s, u"beta"_s, u"gamma"_s }));
    form.vwBrowseColumnClick(0);
    EXPECT_EQ(Column(form, 0), (QStringList { u"gamma"_s, u"beta"_s, u"Alpha"_s }));
    // A click on another column begins in ascending order again, although the column before it was
    // last sorted in descending order.
    form.vwBrowseColumnClick(1);
    EXPECT_EQ(Column(form, 1), (QStringList { u"1@x"_s, u"2@x"_s, u"3@x"_s }));

    // The sort state is shared: another window clicking the same column reverses.
    TfrmBrowse& other = Create();
    // No children are given because the cache supplies the three from above; BrowseAnswered sends
    // no answer then.
    BrowseAnswered(other, u"s.example.net"_s);
    // This window's first click already sorts in descending order, since column 1 was the last one
    // sorted, in the other window.
    other.vwBrowseColumnClick(1);
    EXPECT_EQ(Column(other, 1), (QStringList { u"3@x"_s, u"2@x"_s, u"1@x"_s }));
}

TEST_F(BrowseFormTest, ClickOnAChildBrowsesItAndAddsItToTheHistory)
{
    TfrmBrowse& form = Create();
    BrowseAnswered(form, u"p.example.net"_s, uR"(<item jid="child.example.net"/>)"_s);
    // Row 0 is the only child. The click acts like typing its JID: the address box, the request
    // and the history all follow.
    form.vwBrowseClick(0);
    EXPECT_EQ(form.cboJID->currentText(), u"child.example.net"_s);
    EXPECT_FALSE(RequestId(u"child.example.net"_s).isEmpty());
    EXPECT_EQ(form.History(), (QStringList { u"p.example.net"_s, u"child.example.net"_s }));
}

TEST_F(BrowseFormTest, SelectionEnablesTheQueriesTheChildOffersAndTheyReachIt)
{
    TfrmBrowse& form = Create();
    // The first child offers two queries by namespace. The second has no namespace and counts as a
    // conference by its element name alone. The third is a plain item that becomes one through
    // gc-1.0, and also offers registration.
    BrowseAnswered(form, u"p.example.net"_s,
        uR"(<item jid="v.example.net"><ns>jabber:iq:version</ns><ns>jabber:iq:last</ns></item>)"
        uR"(<conference jid="room@p.example.net"/><item jid="g.example.net"><ns>gc-1.0</ns><ns>jabber:iq:register</ns></item>)"_s);
    const struct {
        int row;
        bool version, time, last, search, reg, conference;
    } cases[] = { { 0, true, false, true, false, false, false },
        { 1, false, false, false, false, false, true }, { 2, false, false, false, false, true, true } };
    for (const auto& c : cases) {
        // Selecting a row sets the menu items anew, so what the row before it allowed must not
        // remain enabled.
        form.vwBrowse->SelectRow(c.row);
        EXPECT_EQ(form.mnuVersion->isEnabled(), c.version) << c.row;
        EXPECT_EQ(form.mnuTime->isEnabled(), c.time) << c.row;
        EXPECT_EQ(form.mnuLast->isEnabled(), c.last) << c.row;
        EXPECT_EQ(form.mnuSearch->isEnabled(), c.search) << c.row;
        EXPECT_EQ(form.mnuRegister->isEnabled(), c.reg) << c.row;
        EXPECT_EQ(form.mnuConference->isEnabled(), c.conference) << c.row;
    }
    EXPECT_FALSE(form.mnuBrowseNewWindow->isVisible());

    form.vwBrowse->SelectRow(0);
    // Emptied so that the version and last queries stand at 0 and 1. The profile goes to the
    // services and sends nothing, which is why three clicks give two stanzas.
    sent.clear();
    form.mnuVersionClick();
    form.mnuLastClick();
    form.mnuProfileClick();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].contains(u"to=\"v.example.net\""_s) && sent[0].contains(u"jabber:iq:version"_s))
        << sent[0].toStdString();
    EXPECT_TRUE(sent[1].contains(u"jabber:iq:last"_s)) << sent[1].toStdString();
    EXPECT_EQ(services.calls.Of(u"ShowProfile"_s), QList<QStringList> { { u"v.example.net"_s } });
}

TEST_F(BrowseFormTest, ViewStyleIsStoredAndANewWindowStartsWithIt)
{
    TfrmBrowse& form = Create();
    // Nothing is stored yet, so the icon view is what a window starts with.
    EXPECT_EQ(form.vwBrowse->ViewStyle(), TBrowseListView::vsIcon);
    form.mnuViewReport->trigger();
    EXPECT_EQ(session->Prefs().GetInt(u"browse_view"_s), 3);
    // The report has a widget of its own, while icons and list share one view that only changes
    // its mode. That is why the list is checked through viewMode below.
    EXPECT_EQ(form.vwBrowse->currentWidget(), form.vwBrowse->Report);
    form.mnuViewList->trigger();
    EXPECT_EQ(session->Prefs().GetInt(u"browse_view"_s), 2);
    EXPECT_EQ(form.vwBrowse->Icons->viewMode(), QListView::ListMode);
    EXPECT_EQ(Create().vwBrowse->ViewStyle(), TBrowseListView::vsList);
}

TEST_F(BrowseFormTest, ShowBrowseWindowBrowsesTheAddressWithoutTheCacheOrTheOwnServerWithIt)
{
    // Both addresses are put into the cache beforehand, so a request can only mean that the cache
    // was passed over.
    TBrowseCache::Instance().Store(u"c.example.net"_s,
        *test::XmlFixture(
            uR"(<iq type="result" from="c.example.net"><service jid="c.example.net" name="old"/></iq>)"_s));
    TBrowseCache::Instance().Store(u"example.net"_s,
        *test::XmlFixture(
            uR"(<iq type="result" from="example.net"><service jid="example.net" name="home"/></iq>)"_s));
    forms.emplace_back(ShowBrowseWindow(context, &windows, &services, u"c.example.net"_s));
    // With an address given, the window asks again although "c.example.net" is stored.
    EXPECT_NE(forms.back()->PendingRequest(), nullptr);
    EXPECT_EQ(forms.back()->History(), QStringList { u"c.example.net"_s });

    // Without an address the window goes to the own server and takes the stored record, so the
    // title is there at once and the total below stays at one request.
    forms.emplace_back(ShowBrowseWindow(context, &windows, &services));
    EXPECT_EQ(forms.back()->PendingRequest(), nullptr);
    EXPECT_EQ(forms.back()->lblTitle->text(), u"服务: home"_s);
    EXPECT_EQ(forms.back()->windowTitle(), u"Vexa 浏览器"_s);
    EXPECT_EQ(BrowseRequests(), 1);
}

TEST_F(BrowseFormTest, ClosingFreesThePendingRequest)
{
    TfrmBrowse& form = Create();
    form.cboJID->setEditText(u"a.example.net"_s);
    form.btnGoClick();
    // Compared by difference, as the session may have other requests waiting besides the form's.
    const int waiting = session->Requests().Count();
    ASSERT_GE(waiting, 1);
    // Closing alone must drop the request: the form object still exists in forms, so its
    // destructor has not run.
    form.close();
    EXPECT_EQ(session->Requests().Count(), waiting - 1);
    // A late reply reaches no one.
    Receive(uR"(<iq type="result" from="a.example.net" id="%1"><service jid="a.example.net"/></iq>)"_s.arg(
        RequestId(u"a.example.net"_s)));
    // The id is still found in sent, so the reply matches the request that was dropped. An empty
    // cache shows that the closed form didn't handle it.
    EXPECT_EQ(TBrowseCache::Instance().Count(), 0);
}

} // namespace
} // namespace rilo
