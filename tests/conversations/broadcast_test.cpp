// The broadcast composer and the received-broadcast window over a session with a recording
// stream: the stanzas, the recipient list's ticks and blocks, the input checks, the reply.

#include "conversations/broadcast_msg_form.h"
#include "conversations/broadcast_rev_form.h"
#include "conversations/format_extension.h"
#include "conversations/received_broadcasts.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "core/pref_controller.h"
#include "core/xml_tag.h"

#include "broadcast_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>

#include <map>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Fixture for tests that drive the two broadcast windows through the same handlers a user's click
// would reach. Every result is read from outside: stanzas through SentOfType, notices in toasts,
// started chats in started. Windows free themselves by deferred delete, so a test that wants to
// see one gone, or a fresh one, must flush those events first.
class BroadcastTest : public test::BroadcastFixture {
protected:
    // Opens the composer on the fixture's environment. Tests that open it several times close it
    // or send first and then flush deferred deletes, so each round works on a new window.
    TfrmBroadcastMsg* Composer() { return TfrmBroadcastMsg::Show(environment, {}); }

    // A check box clicked as the user does: the box changes, then the click arrives.
    static void Toggle(TfrmBroadcastMsg& composer, const QString& text)
    {
        QListWidgetItem* row = test::RowOf(*composer.livRoster, text);
        // A fatal assertion leaves only this helper, not the calling test, so the caller runs on
        // with nothing toggled. It also needs the helper to return void.
        ASSERT_NE(row, nullptr) << text.toStdString();
        row->setCheckState(row->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        // The second argument marks a click on the box itself; the tests pass false to fold or
        // unfold a group. The state is set first because the list reads the new state, and has to
        // put it back if it refuses the tick.
        composer.Recipients->RowClicked(row, true);
    }

    // Replaces both texts, so emoticons must be inserted after this call or they would be lost
    // with the old body.
    static void Fill(TfrmBroadcastMsg& composer, const QString& subject, const QString& body)
    {
        composer.txtSendSubject->setPlainText(subject);
        composer.txtMsg->SetText(body);
    }

    // The stanza without its id, which differs per stanza.
    static QString WithoutId(QString stanza)
    {
        // Takes the stanza by value and removes each id attribute with the space before it, which
        // keeps the rest comparable as plain text. The class [^"]* ends the match at the closing
        // quote, so the next attribute stays.
        return stanza.remove(QRegularExpression(u" id=\"[^\"]*\""_s));
    }

    TfrmRevBroadcast* Received(const QString& inner, const QString& from = u"bob@example.net/Vexa"_s)
    {
        // The inner text is pasted in as raw XML, so callers must pass well-formed markup. The
        // default sender has a resource, which lets the reply and chat tests check that the full
        // address is used.
        const auto stanza = test::XmlFixture(
            u"<message type=\"broadcastmessage\" from=\""_s + from + u"\">"_s + inner + u"</message>"_s);
        return ShowReceivedBroadcast(environment, *stanza);
    }
};

TEST_F(BroadcastTest, StanzaCarriesSubjectBodyReplyAndFormatInNameOrder)
{
    // An empty emoticon list still gives an el element with c="0", and the font's colour 255, name
    // and size 9 become ftc, ftn and fts.
    const TFormatTags format = BuildFormatTags(u"hi"_s, {}, 0, TFontSpec { u"SimSun"_s, 9, 255 });
    // The whole text is compared, so attribute order counts: id, to, type on the message and ftc,
    // ftn, fts on the font, each sorted by name. The child elements keep the order in which they
    // are added.
    EXPECT_EQ(
        BuildBroadcastStanza(u"x1"_s, u"bob@example.net/Vexa"_s, u"S"_s, format.Body, *format.X)->ToXml(),
        u"<message id=\"x1\" to=\"bob@example.net/Vexa\" type=\"broadcastmessage\"><subject>S</subject>"
        "<body>hi</body><reply>no</reply><x xmlns=\"jabber:x:event\"><el c=\"0\"></el>"
        "<ft ftc=\"255\" ftn=\"SimSun\" fts=\"9\"></ft></x></message>"_s);
}

TEST_F(BroadcastTest, EveryTickedRecipientGetsTheSameBodyAndEmoticons)
{
    // Two contacts in group A and one in B: ticking A must reach the first two and leave cat out.
    Push(Both(u"amy"_s, { u"A"_s }) + Both(u"bob"_s, { u"A"_s }) + Both(u"cat"_s, { u"B"_s }));
    TfrmBroadcastMsg* composer = Composer();
    ASSERT_NE(composer, nullptr);
    // One click on the group's box ticks both members, so the selection is checked before anything
    // is sent.
    Toggle(*composer, u"A"_s);
    EXPECT_EQ(composer->Recipients->SelectedContacts(),
        (QStringList { u"amy@example.net"_s, u"bob@example.net"_s }));

    Fill(*composer, u"  news "_s, u"ab"_s);
    // Caret after the "a". The first emoticon goes in at 1 and the text becomes a, picture, b,
    // which is three characters long, so the second one lands at 3. Positions therefore count
    // earlier pictures, although the body sent is only "ab".
    composer->txtMsg->SetSel(1, 0);
    composer->EmoticonChosen(true, 3);
    composer->txtMsg->SetSel(composer->txtMsg->TextLength(), 0);
    composer->EmoticonChosen(true, 5);
    composer->Button1Click();
    // The composer closes itself after sending, and the deferred delete has to run before
    // Current() can be expected to be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const QStringList stanzas = SentOfType(u"broadcastmessage"_s);
    // Fatal on purpose: the lines below index both entries.
    ASSERT_EQ(stanzas.size(), 2);
    EXPECT_TRUE(stanzas[0].contains(u"to=\"amy@example.net\""_s)) << stanzas[0].toStdString();
    EXPECT_TRUE(stanzas[1].contains(u"to=\"bob@example.net\""_s));
    // With the ids removed and the recipient's name swapped, the two stanzas must be equal in
    // every character. This catches a format or body that changes between one recipient and the
    // next.
    EXPECT_EQ(WithoutId(stanzas[0]).replace(u"amy@"_s, u"bob@"_s), WithoutId(stanzas[1]));
    // The blanks around "  news " are trimmed from the subject before it goes out.
    EXPECT_TRUE(stanzas[0].contains(u"<subject>news</subject><body>ab</body><reply>no</reply>"_s));
    EXPECT_TRUE(stanzas[0].contains(
        u"<el c=\"2\"><e i=\"3\" p=\"1\" t=\"0\"></e><e i=\"5\" p=\"3\" t=\"0\"></e></el>"_s))
        << stanzas[0].toStdString();
    EXPECT_EQ(TfrmBroadcastMsg::Current(), nullptr);
}

TEST_F(BroadcastTest, LeadingBlanksAndLineBreaksDoNotMoveTheEmoticons)
{
    Push(Both(u"amy"_s, { u"A"_s }));
    // The leads mix blanks, carriage returns, vertical tabs and a tab, because the trim must take
    // off all of them and shift the emoticon positions by exactly the number of characters
    // removed.
    for (const QString& lead : { u"  "_s, u"\r\r "_s, u" \v\t"_s }) {
        SCOPED_TRACE(lead.toStdString());
        // Cleared each round, or the count of one stanza below would fail from the second lead on.
        sent.clear();
        TfrmBroadcastMsg* composer = Composer();
        Toggle(*composer, u"amy"_s);
        Fill(*composer, u"s"_s, lead + u"ab\vcd"_s);
        // With the two-blank lead the caret is at 3, after the "a". The text then has 8
        // characters, so the second emoticon goes in at 8. Taking off the lead of 2 gives the
        // positions 1 and 6 expected below.
        composer->txtMsg->SetSel(lead.size() + 1, 0);
        composer->EmoticonChosen(true, 3);
        composer->txtMsg->SetSel(composer->txtMsg->TextLength(), 0);
        composer->EmoticonChosen(true, 5);
        composer->Button1Click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        const QStringList stanzas = SentOfType(u"broadcastmessage"_s);
        ASSERT_EQ(stanzas.size(), 1);
        // The vertical tab inside the text is sent as a carriage return. The writer may put that
        // out raw or as a character reference, and both mean the same to an XML reader.
        EXPECT_TRUE(stanzas[0].contains(u"<body>ab\rcd</body>"_s) || stanzas[0].contains(u"<body>ab&#13;cd</body>"_s))
            << stanzas[0].toStdString();
        EXPECT_TRUE(stanzas[0].contains(
            u"<el c=\"2\"><e i=\"3\" p=\"1\" t=\"0\"></e><e i=\"5\" p=\"6\" t=\"0\"></e></el>"_s))
            << stanzas[0].toStdString();
    }
}

TEST_F(BroadcastTest, TextTheBoxesCutIsToldAndAReceivedTextIsShownWhole)
{
    Push(Both(u"amy"_s, { u"A"_s }) + Both(u"bob"_s, { u"A"_s }));
    TfrmBroadcastMsg* composer = Composer();
    // 150 characters are more than the subject box holds. It keeps the first kBroadcastSubjectMax
    // and says so in exactly one toast.
    composer->txtSendSubject->setPlainText(QString(150, u's'));
    EXPECT_EQ(composer->txtSendSubject->toPlainText().size(), kBroadcastSubjectMax);
    EXPECT_EQ(toasts, QStringList { CutNotice(kBroadcastSubjectMax) });
    toasts.clear();
    // The body box follows the same rule with its own limit, so the toasts are cleared first to
    // compare only this notice.
    composer->txtMsg->SetText(QString(600, u'b'));
    EXPECT_EQ(composer->txtMsg->TextLength(), kBroadcastBodyMax);
    EXPECT_EQ(toasts, QStringList { CutNotice(kBroadcastBodyMax) });
    composer->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A received broadcast shows whole; its reply box holds the limit the composer's does.
    session->Prefs().SetBool(u"timestamp"_s, false);
    toasts.clear();
    const QString body = QString(600, QChar(0x4E2D));
    // 600 characters are over the 512 that the reply box accepts from the user, but text put in by
    // the window itself must not be cut.
    TfrmRevBroadcast* window = Received(u"<subject>S</subject><body>"_s + body + u"</body><reply>no</reply>"_s);
    EXPECT_TRUE(window->MsgOut->Text().contains(body));
    // The first click only turns the window into a reply with the quote in it. The second click is
    // the one that tries to send.
    window->btnAnswerClick();
    // The quote of a long broadcast stays for the user to shorten; sending is refused until then.
    EXPECT_TRUE(window->MsgOut->Text().contains(body));
    window->btnAnswerClick();
    EXPECT_TRUE(SentOfType(u"broadcastmessage"_s).isEmpty());
    EXPECT_TRUE(toasts.last().contains(LangStr("BROADCAST", "1009_msg"))) << toasts.join(u'|').toStdString();
    // New text set into the reply box does fall under the limit: 603 characters are cut to
    // kBroadcastBodyMax and the cut is announced.
    window->MsgOut->SetText(u"ok "_s + QString(600, u'x'));
    EXPECT_EQ(window->MsgOut->TextLength(), kBroadcastBodyMax);
    EXPECT_EQ(toasts.last(), CutNotice(kBroadcastBodyMax));
}

TEST_F(BroadcastTest, InputChecksToastAndSendNothing)
{
    Push(Both(u"amy"_s, { u"A"_s }));
    struct Case {
        QString subject, body;
        bool tick;
        QString toast;
    };
    // Each case breaks exactly one condition and satisfies the other two, so the toast can be
    // traced to one check: a subject of blanks only, an empty body, no ticked recipient.
    const QList<Case> cases {
        { u" "_s, u"b"_s, true, LangStr("BROADCAST", "1007_msg") },
        { u"s"_s, QString(), true, LangStr("BROADCAST", "1006_msg") },
        { u"s"_s, u"b"_s, false, LangStr("BROADCAST", "1001_fac") },
    };
    for (const Case& c : cases) {
        toasts.clear();
        TfrmBroadcastMsg* composer = Composer();
        if (c.tick)
            Toggle(*composer, u"amy"_s);
        Fill(*composer, c.subject, c.body);
        composer->Button1Click();
        // Comparing the whole list shows that one failed check gives one toast and nothing follows
        // it.
        EXPECT_EQ(toasts, QStringList { c.toast }) << c.toast.toStdString();
        EXPECT_TRUE(SentOfType(u"broadcastmessage"_s).isEmpty());
        // A refused send leaves the composer open, so the user keeps what was typed and can
        // correct it.
        EXPECT_EQ(TfrmBroadcastMsg::Current(), composer);
        composer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(BroadcastTest, BodyOfFiveHundredTwelveChineseCharactersIsSent)
{
    Push(Both(u"amy"_s, { u"A"_s }));
    TfrmBroadcastMsg* composer = Composer();
    Toggle(*composer, u"amy"_s);
    // Each of these characters takes two bytes in the Chinese code page, so this tests a limit
    // that would come out differently if bytes and characters were mixed up.
    Fill(*composer, u"s"_s, QString(600, QChar(0x4E2D)));
    // The box keeps 512 characters: 1,024 bytes, the most a broadcast carries; the cut is told.
    EXPECT_EQ(composer->txtMsg->TextLength(), 512);
    EXPECT_EQ(toasts, QStringList { CutNotice(kBroadcastBodyMax) });
    toasts.clear();
    composer->Button1Click();
    // A body exactly at the limit is accepted: the check refuses only what goes beyond 512
    // characters.
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(u'|').toStdString();
    ASSERT_EQ(SentOfType(u"broadcastmessage"_s).size(), 1);
    EXPECT_TRUE(SentOfType(u"broadcastmessage"_s)[0].contains(QString(512, QChar(0x4E2D))));
}

TEST_F(BroadcastTest, FoldedGroupTakesBlockedContactsButTheSendLeavesThemOut)
{
    Push(
        Both(u"amy"_s, { u"A"_s }) + Item(u"bob"_s, { u"A"_s }, u"subscription=\"both\" action=\"block\""_s));
    TfrmBroadcastMsg* composer = Composer();
    // Passing false folds the group instead of ticking it, and the assertion below makes sure that
    // amy's row is really gone before the group is ticked.
    composer->Recipients->RowClicked(test::RowOf(*composer->livRoster, u"A"_s), false);
    ASSERT_EQ(test::RowOf(*composer->livRoster, u"amy"_s), nullptr);
    // With no member rows in view, the tick takes in every member, including the blocked bob. The
    // block is applied when sending, so two contacts are selected and one stanza goes out.
    Toggle(*composer, u"A"_s);
    EXPECT_EQ(composer->Recipients->SelectedContacts(),
        (QStringList { u"amy@example.net"_s, u"bob@example.net"_s }));

    Fill(*composer, u"s"_s, u"b"_s);
    composer->Button1Click();
    const QStringList stanzas = SentOfType(u"broadcastmessage"_s);
    ASSERT_EQ(stanzas.size(), 1);
    EXPECT_TRUE(stanzas[0].contains(u"to=\"amy@example.net\""_s));
}

TEST_F(BroadcastTest, UnfoldedGroupAndContactRowsRefuseBlockedContacts)
{
    // The contact cat is in both B and A, to show how one contact's tick appears in several rows.
    Push(Both(u"amy"_s, { u"A"_s }) + Item(u"bob"_s, { u"A"_s }, u"subscription=\"both\" action=\"block\""_s)
        + Both(u"cat"_s, { u"B"_s, u"A"_s }));
    TfrmBroadcastMsg* composer = Composer();
    Toggle(*composer, u"bob"_s);
    EXPECT_EQ(toasts, QStringList { LangStr("ChatWin", "061_msg") });
    EXPECT_TRUE(composer->Recipients->SelectedContacts().isEmpty());
    // Toggle had already set the box to checked, so the refusal must also undo that, or the row
    // would show a tick that the selection lacks.
    EXPECT_EQ(test::RowOf(*composer->livRoster, u"bob"_s)->checkState(), Qt::Unchecked);

    // Ticking the unfolded group passes over bob without refusing the rest, and cat is selected
    // once although it has two rows.
    Toggle(*composer, u"A"_s);
    EXPECT_EQ(composer->Recipients->SelectedContacts(),
        (QStringList { u"amy@example.net"_s, u"cat@example.net"_s }));
    // The contact's row in its other group follows, and so does that group's box.
    EXPECT_EQ(test::CheckedRows(*composer->livRoster),
        (QStringList { u"A"_s, u"amy"_s, u"cat"_s, u"B"_s, u"cat"_s }));

    // Ticks survive folding and unfolding.
    composer->Recipients->RowClicked(test::RowOf(*composer->livRoster, u"A"_s), false);
    // The second click unfolds the group again. Its rows must get their ticks back from the stored
    // selection.
    composer->Recipients->RowClicked(test::RowOf(*composer->livRoster, u"A"_s), false);
    EXPECT_EQ(test::CheckedRows(*composer->livRoster),
        (QStringList { u"A"_s, u"amy"_s, u"cat"_s, u"B"_s, u"cat"_s }));
}

TEST_F(BroadcastTest, ToolbarSetsTheWholeBodyFormat)
{
    TfrmBroadcastMsg* composer = Composer();
    composer->txtMsg->SetText(u"abc"_s);
    composer->BoldButton->setChecked(true);
    composer->ColorComboBox1->setCurrentIndex(9);
    composer->ApplyToolbarFormat();
    // SelAttributes reports on the current selection, so one is set before the format is read
    // back.
    composer->txtMsg->SetSel(0, -1);
    EXPECT_TRUE(composer->txtMsg->SelAttributes().bold);
    EXPECT_EQ(composer->txtMsg->SelAttributes().color, QColor(255, 0, 0));
    // Ties the index used above to the entry's label, so reordering the colour list fails here
    // with a clear cause.
    EXPECT_EQ(composer->ColorComboBox1->itemText(9), u"红色"_s);
}

TEST_F(BroadcastTest, ReceivedWindowShowsSenderSubjectAndBodyAndNamesTheWholeUserInItsToast)
{
    Push(Item(u"bob"_s, { u"A"_s }, u"subscription=\"both\""_s));
    session->Prefs().SetBool(u"timestamp"_s, false);
    // The sender is not in the roster and has a 13-digit name, so the toast must show the user
    // part uncut.
    TfrmRevBroadcast* window = Received(
        u"<subject>S1</subject><body>hello</body><reply>no</reply>"_s, u"1234567890123@example.net/Vexa"_s);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(toasts,
        QStringList {
            LangStr("BROADCAST", "1026_msg") + u" 1234567890123 "_s + LangStr("BROADCAST", "1027_msg") });
    // A stranger has no nickname, which leaves the part before the brackets empty; the known
    // contact below gives "bob (bob)".
    EXPECT_EQ(window->edtSend->text(), u" (1234567890123)"_s);
    EXPECT_EQ(window->txtSendSubject->toPlainText(), u"S1"_s);
    // Without time stamps no header line: only the blank line and the body.
    EXPECT_EQ(window->MsgOut->Text(), u" \rhello\r"_s);
    EXPECT_TRUE(window->MsgOut->isReadOnly());

    // The reply flag "yes" changes the window title to the one for an answer. The other received
    // broadcasts here carry "no".
    TfrmRevBroadcast* known = Received(u"<subject>S2</subject><body>x</body><reply>yes</reply>"_s);
    EXPECT_EQ(known->windowTitle(), u" 收到bob回复"_s);
    EXPECT_EQ(known->edtSend->text(), u"bob (bob)"_s);
    EXPECT_EQ(known->txtSendSubject->toPlainText(), u"S2"_s);
}

TEST_F(BroadcastTest, ReceivedWindowWithTimeStampsShowsTheHeaderAndTheFormattedBody)
{
    Push(Both(u"bob"_s, { u"A"_s }));
    session->Prefs().SetBool(u"timestamp"_s, true);
    TfrmRevBroadcast* window
        = Received(u"<subject>S</subject><body>ab</body><reply>no</reply>"
                   "<x xmlns=\"jabber:x:event\"><el c=\"1\"><e i=\"2\" p=\"1\" t=\"1\"/></el>"
                   "<ft ftn=\"SimSun\" fts=\"12\" ftc=\"0\"/></x>"_s);
    EXPECT_EQ(window->windowTitle(), u" 收到bob的消息: "_s);
    const QString text = window->MsgOut->Text();
    // The time itself varies, so only the bracket that opens it and the text after it are
    // compared.
    EXPECT_TRUE(text.startsWith(u"["_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"] bob说： \r"_s)) << text.toStdString();
    // The emoticon at position 1 stands in the text as one object character between "a" and "b",
    // and it is counted once as a picture.
    EXPECT_TRUE(text.endsWith(u"a\uFFFCb\r"_s)) << text.toStdString();
    EXPECT_EQ(window->MsgOut->PictureCount(), 1);
}

TEST_F(BroadcastTest, ReplyQuotesTheBroadcastAndSendsTheReplyStanza)
{
    Push(Both(u"bob"_s, { u"A"_s }));
    TfrmRevBroadcast* window = Received(u"<subject>Plans</subject><body>hello</body><reply>no</reply>"_s);
    window->btnAnswerClick();
    EXPECT_EQ(window->btnAnswer->text(), LangStr("BROADCAST", "1004_fac"));
    EXPECT_EQ(window->txtSendSubject->toPlainText(), u"Re: Plans"_s);
    EXPECT_FALSE(window->MsgOut->isReadOnly());
    // The quote starts with an empty line, which leaves room above the dashes for the answer.
    EXPECT_EQ(
        window->MsgOut->Text(), u"\r"_s + QString(48, u'-') + u"\r发送人：bob (bob)\r主题：Plans\rhello "_s);

    window->MsgOut->SetSel(0, 0);
    window->MsgOut->InsertText(u"yes\v"_s);
    window->btnAnswerClick();
    ASSERT_EQ(SentOfType(u"broadcastmessage"_s).size(), 1);
    // The typed line break and the quote's own first one become two carriage returns, and the
    // blank after "hello" is trimmed. The reply goes to the sender's full address and carries the
    // reply flag "yes".
    EXPECT_EQ(WithoutId(SentOfType(u"broadcastmessage"_s)[0]),
        u"<message to=\"bob@example.net/Vexa\" type=\"broadcastmessage\"><subject>Re: Plans</subject><body>yes\r\r"_s
            + QString(48, u'-')
            + u"\r发送人：bob (bob)\r主题：Plans\rhello</body><rtf/><reply>yes</reply></message>"_s);
}

TEST_F(BroadcastTest, BlockedSenderCannotBeAnsweredOrChattedWith)
{
    Push(Item(u"bob"_s, { u"A"_s }, u"subscription=\"both\" action=\"deny\""_s));
    TfrmRevBroadcast* window = Received(u"<subject>S</subject><body>b</body><reply>no</reply>"_s);
    // The arrival of the broadcast gives a toast of its own, which must not count among the
    // refusals.
    toasts.clear();
    window->btnAnswerClick();
    window->btnChatClick();
    EXPECT_EQ(toasts, (QStringList { LangStr("ChatWin", "060_msg"), u"您已经对改联系人设置了阻止"_s }));
    EXPECT_TRUE(started.isEmpty());
    // The caption is still the one for answering, so the refused click did not switch the window
    // to reply mode.
    EXPECT_EQ(window->btnAnswer->text(), LangStr("BROADCAST", "1011_msg"));
}

TEST_F(BroadcastTest, ChatOpensTheSendersWindowAndClosesTheBroadcast)
{
    Push(Both(u"bob"_s, { u"A"_s }));
    // A guarded pointer, because the window is freed during the test and a plain one would dangle.
    QPointer<TfrmRevBroadcast> window = Received(u"<subject>S</subject><body>b</body><reply>no</reply>"_s);
    window->btnChatClick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(started, QStringList { u"chat bob@example.net/Vexa"_s });
    EXPECT_TRUE(window.isNull());
}

// Strangers flooding the user with broadcasts open a few windows at once; the others wait, in
// the order they came, and each opens as the user closes a window: every one is seen.
TEST_F(BroadcastTest, ReceivedBroadcastsOpenAFewWindowsAtOnceAndTheRestAsTheUserClosesThem)
{
    TReceivedBroadcasts broadcasts([this] { return environment; });
    // Three more than may be open at once, so the waiting line is used whatever the limit is.
    const int count = TReceivedBroadcasts::kMaxOpen + 3;
    // Takes a half-open range and gives each broadcast its own sender and subject. The subject
    // number is what the checks use to tell the order of arrival.
    const auto receive = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            broadcasts.Show(
                *test::XmlFixture(u"<message type=\"broadcastmessage\" from=\"stranger%1@example.org/x\">"
                                  "<subject>S%1</subject><body>b</body></message>"_s.arg(i)));
        }
    };
    // Looks at the real top-level windows instead of the object's own counts. A closed window
    // stays in that list until its deferred delete runs, so the events must be flushed before this
    // is called.
    const auto shown = [] {
        std::map<QString, TfrmRevBroadcast*> windows;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* window = dynamic_cast<TfrmRevBroadcast*>(top))
                windows[window->Subject] = window;
        }
        return windows;
    };
    const auto subjects = [count](int from, int to) {
        std::map<QString, bool> expected;
        // Clamped to count, since near the end fewer broadcasts are left than may be open: after
        // the last close the expected set is empty.
        for (int i = from; i < std::min(to, count); ++i)
            expected[u"S%1"_s.arg(i)] = true;
        return expected;
    };
    const auto shownSubjects = [&] {
        std::map<QString, bool> names;
        for (const auto& [subject, window] : shown())
            names[subject] = true;
        return names;
    };

    receive(0, count);
    EXPECT_EQ(shownSubjects(), subjects(0, TReceivedBroadcasts::kMaxOpen));
    EXPECT_EQ(broadcasts.WaitingCount(), count - TReceivedBroadcasts::kMaxOpen);
    for (int closed = 0; closed < count; ++closed) {
        SCOPED_TRACE(closed);
        // Indexing the map adds a null entry when the subject is missing, so the assertion below
        // catches a window that never opened.
        TfrmRevBroadcast* oldest = shown()[u"S%1"_s.arg(closed)];
        ASSERT_NE(oldest, nullptr);
        oldest->btnCloseClick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Closing one window lets exactly the next waiting one in. The open set moves up by one
        // and the order of arrival holds.
        EXPECT_EQ(shownSubjects(), subjects(closed + 1, closed + 1 + TReceivedBroadcasts::kMaxOpen));
    }
    // Each was announced as its window opened.
    EXPECT_EQ(toasts.size(), count);

    // The end of the connection closes the windows and drops what waits with them.
    receive(0, count);
    // Closing the windows here must not let waiting broadcasts move up, as it does when the user
    // closes one.
    session->Disconnect();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(broadcasts.OpenCount(), 0);
    EXPECT_EQ(broadcasts.WaitingCount(), 0);
}

TEST_F(BroadcastTest, DisconnectionClosesTheWindows)
{
    QPointer<TfrmBroadcastMsg> composer = Composer();
    QPointer<TfrmRevBroadcast> window = Received(u"<subject>S</subject><body>b</body><reply>no</reply>"_s);
    session->Disconnect();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(composer.isNull());
    EXPECT_TRUE(window.isNull());
}

} // namespace
} // namespace rilo
