// The subscription-request dialog against a scripted session: the answers it sends, the
// roster additions, the friend-policy request and when the local policy changes.

#include "contacts/subscribe_form.h"

#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "support/gui_application.h"
#include "support/log_capture.h"
#include "support/recording_services.h"
#include "support/session_fixture.h"
#include "support/test_files.h"
#include "support/widget_events.h"
#include "text/language_strings.h"
#include "ui/frame_buttons.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// A profile window per request, and the main window the dialogs are centred on.
class FakeFormServices : public TSubscribeFormServices {
public:
    QWidget* MainWindow() override { return nullptr; }
    // Keeps the close callback without connecting it to the window, so a test decides when the
    // dialog hears that the profile was closed.
    QWidget* ShowProfile(const QString& bareJid, std::function<void()> closed) override
    {
        opened.append(bareJid);
        profile = new QWidget;
        // Closing the window deletes it, which the QPointer below shows by turning null.
        profile->setAttribute(Qt::WA_DeleteOnClose);
        onClose = std::move(closed);
        return profile;
    }

    QStringList opened;
    QPointer<QWidget> profile;
    std::function<void()> onClose;
};

class SubscribeFormTest : public test::SessionFixture {
protected:
    void SetUp() override
    {
        // Qt needs its application object before the first widget is created.
        test::EnsureGuiApplication();
        SessionFixture::SetUp();
        context.Ui = &ui;
        // The tests compare literal Chinese texts, so the strings have to be loaded before a
        // dialog takes its captions from them.
        LoadLanguageStrings(QString(), 936);
        MakeConnectedSession();
    }

    void TearDown() override
    {
        // Dialogs hold a reference to the session, so they are closed and really freed before the
        // base fixture tears down.
        CloseSubscribeDialogs();
        FreeClosed();
        // The profile window has no parent to delete it. If a dialog already closed it, the
        // QPointer is null and the delete does nothing.
        delete services.profile;
        SessionFixture::TearDown();
    }

    // The dialog as the GUI factory fills it, shown.
    TfrmSubscribe* Open(const QString& jid = u"bob@example.net/pc"_s)
    {
        // Nobody owns the dialog here, since it deletes itself after closing. Tests that look at
        // it after that keep a QPointer.
        auto* form = new TfrmSubscribe(*session, &services);
        form->SetGroups({ u"Work"_s, u"friends"_s, u"Alpha"_s });
        form->SetJid(jid);
        form->SetTitle(u"title"_s);
        form->AddContact(TJabberID(jid).User(), TJabberID(jid).BareJid(), true);
        form->Show();
        // Tests see only what is sent after opening. This also wipes the stanzas of a dialog
        // opened earlier, so anything needed from them has to be read first.
        sent.clear();
        return form;
    }

    // Closed dialogs are deleted through posted events, and no event loop runs in the tests to
    // deliver them. The null receiver covers the objects of this thread.
    static void FreeClosed() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    QStringList SentOf(const QString& marker) const
    {
        QStringList found;
        for (const QString& text : sent) {
            if (text.contains(marker))
                found.append(text);
        }
        return found;
    }

    QStringList PolicyRequests() const { return SentOf(u"jabber:iq:friendpolicy"_s); }

    // The server's answer to the last friend-policy request.
    void AnswerPolicy(const QString& type)
    {
        // The answer has to carry the id of the request it belongs to, so it is read back from the
        // last request sent. One must have gone out before this is called.
        const auto request = test::XmlFixture(PolicyRequests().last());
        Receive(uR"(<iq type="%1" id="%2" from="example.net"/>)"_s.arg(type, request->GetAttr(u"id"_s)));
    }

    test::RecordingUi ui;
    FakeFormServices services;
};

// The groups are sorted without regard to case: a case-sensitive order would put "friends" after
// "Work".
TEST_F(SubscribeFormTest, ShowsTheRequestWithItsTexts)
{
    TfrmSubscribe* form = Open();
    EXPECT_EQ(form->windowTitle(), u"请求同意"_s);
    EXPECT_EQ(form->Label5->text(), u"请求验证您添加成为他 / 她的联系人，\r\n接受/拒绝对方的添加请求"_s);
    EXPECT_EQ(form->btnOk->text(), u"接受"_s);
    EXPECT_EQ(form->btnRefuse->text(), u"拒绝"_s);
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Sorted, nothing chosen.
    EXPECT_EQ(form->Groups(), (QStringList { u"Alpha"_s, u"friends"_s, u"Work"_s }));
    EXPECT_EQ(form->cboGroup->currentIndex(), -1);
    EXPECT_TRUE(form->HasContact(u"bob@example.net"_s));
    EXPECT_FALSE(form->HasContact(u"carol@example.net"_s));
    EXPECT_EQ(OpenSubscribeDialogs(), QList<TfrmSubscribe*> { form });
    // What Enter and Esc act on lies outside the client area.
    for (const QWidget* hidden : { static_cast<QWidget*>(form->lvContact), static_cast<QWidget*>(form->frameButtons1) })
        EXPECT_FALSE(form->rect().intersects(hidden->geometry()));
    EXPECT_FALSE(form->cbtnAgree->isVisible());
}

TEST_F(SubscribeFormTest, AcceptApprovesAddsTheContactToTheChosenGroupAndCloses)
{
    QPointer<TfrmSubscribe> form = Open();
    // Index 1 of the sorted list Alpha, friends, Work is "friends".
    form->cboGroup->setCurrentIndex(1);
    form->btnOkClick();

    // The approval goes out before the roster addition, which uses the user part of the address as
    // the contact's name.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0], uR"(<presence to="bob@example.net" type="subscribed"/>)"_s);
    EXPECT_TRUE(sent[1].contains(uR"(<item jid="bob@example.net" name="bob"><group>friends</group></item>)"_s))
        << sent[1].toStdString();
    // With cbtnVerify left unchecked, no policy request is made and the dialog closes at once.
    EXPECT_TRUE(PolicyRequests().isEmpty());
    FreeClosed();
    EXPECT_TRUE(form.isNull());
}

TEST_F(SubscribeFormTest, AcceptWithoutAChosenGroupAddsNoGroup)
{
    // Without a choice the combo box stands at index -1, and the roster item is then sent with no
    // group element.
    Open()->btnOkClick();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[1].contains(uR"(<item jid="bob@example.net" name="bob"/>)"_s)) << sent[1].toStdString();
}

// With cbtnVerify checked, either button answers the requester at once and then asks the server to
// change the policy. The dialog stays hidden until the reply, and only a "result" changes the
// stored preference. An error and a time-out are treated alike.
TEST_F(SubscribeFormTest, PolicyChangesLocallyOnlyWhenTheServerAgrees)
{
    struct Case {
        const char* what;
        bool accept;
        QString answer; // empty: no answer until the time-out
        bool agreed;
    };
    const QList<Case> cases {
        { "accept, server agrees", true, u"result"_s, true },
        { "refuse, server agrees", false, u"result"_s, true },
        { "accept, server refuses", true, u"error"_s, false },
        { "refuse, no answer", false, {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stored preference and the policy in force are separate values, and an earlier case
        // may have changed either, so both are put back.
        session->Prefs().SetInt(u"friend_policy"_s, 0);
        session->SetFriendPolicy(TFriendPolicy::Ask);
        ui.calls.Clear();
        QPointer<TfrmSubscribe> form = Open();
        form->cbtnVerify->setChecked(true);
        c.accept ? form->btnOkClick() : form->btnRefuseClick();

        EXPECT_EQ(SentOf(u"<presence"_s).size(), 1);
        const QStringList requests = PolicyRequests();
        ASSERT_EQ(requests.size(), 1);
        const auto request = test::XmlFixture(requests.first());
        EXPECT_EQ(request->GetAttr(u"type"_s), u"set"_s);
        EXPECT_EQ(request->GetAttr(u"to"_s), u"example.net"_s);
        EXPECT_EQ(request->GetAttr(u"from"_s), u"alice@example.net/home"_s);
        // The action is "allow" whether the requester was accepted or refused: the check box
        // concerns the policy and not this one contact.
        EXPECT_EQ(request->FirstChild(u"query"_s)->ChildText(u"action"_s), u"allow"_s);
        // Waiting for the server: hidden, and nothing changed yet.
        ASSERT_FALSE(form.isNull());
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(session->FriendPolicy(), TFriendPolicy::Ask);
        EXPECT_EQ(session->Prefs().GetInt(u"friend_policy"_s), 0);

        if (c.answer.isEmpty())
            clock.Seconds(160);
        else
            AnswerPolicy(c.answer);
        FreeClosed();
        EXPECT_TRUE(form.isNull());
        // Exactly one message is expected in each case, telling success or failure.
        EXPECT_EQ(ui.calls.Of(u"ShowRiser"_s), QList<QStringList> { { c.agreed ? u"更改好友添加策略成功!"_s : u"更改好友添加策略失败!"_s } });
        EXPECT_EQ(session->Prefs().GetInt(u"friend_policy"_s), c.agreed ? 1 : 0);
        // After a refusal the closing dialog asks once more; the policy waits for that answer.
        EXPECT_EQ(PolicyRequests().size(), c.agreed ? 1 : 2);
        EXPECT_EQ(session->FriendPolicy(), c.agreed ? TFriendPolicy::Allow : TFriendPolicy::Ask);
        if (!c.agreed) {
            // The second request, sent by the closing dialog, changes only the policy in force.
            // The preference stays 0, because storing it belongs to the first request.
            AnswerPolicy(u"result"_s);
            EXPECT_EQ(session->FriendPolicy(), TFriendPolicy::Allow);
            EXPECT_EQ(session->Prefs().GetInt(u"friend_policy"_s), 0);
        }
    }
}

// The server takes the new policy while the preferences cannot be written: the policy holds
// for the run, the failed write is reported, and the waiting dialog goes as always.
TEST_F(SubscribeFormTest, AnAgreedPolicyThatCannotBeStoredStillEndsTheDialog)
{
    session->Prefs().SetInt(u"friend_policy"_s, 0);
    QPointer<TfrmSubscribe> form = Open();
    form->cbtnVerify->setChecked(true);
    form->btnOkClick();
    // Blocked only after the request is out, so the one write that fails is the one following the
    // server's answer.
    ASSERT_TRUE(test::BlockFileWrites(session->Prefs().FileName()));
    test::LogCapture log;

    AnswerPolicy(u"result"_s);
    FreeClosed();

    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(session->FriendPolicy(), TFriendPolicy::Allow);
    // The preferences keep the new value in memory although the file could not be written.
    EXPECT_EQ(session->Prefs().GetInt(u"friend_policy"_s), 1);
    EXPECT_TRUE(log.Contains(u"preferences not saved"_s));
}

// With the preference already at 1 the dialog has nothing to wait for and closes at once. The
// close then sends a request only if the policy in force is not yet Allow: one for Ask, none for
// Allow.
TEST_F(SubscribeFormTest, BoxWithPolicyAlreadyAllowedAsksTheServerOnlyFromTheClose)
{
    session->Prefs().SetInt(u"friend_policy"_s, 1);
    for (const TFriendPolicy inForce : { TFriendPolicy::Ask, TFriendPolicy::Allow }) {
        session->SetFriendPolicy(inForce);
        QPointer<TfrmSubscribe> form = Open();
        form->cbtnVerify->setChecked(true);
        form->btnOkClick();
        FreeClosed();
        EXPECT_TRUE(form.isNull());
        EXPECT_EQ(PolicyRequests().size(), inForce == TFriendPolicy::Allow ? 0 : 1);
        // A plain request: the policy in force waits for the server's answer.
        EXPECT_EQ(session->FriendPolicy(), inForce);
    }
}

// Enter goes through the list in order. Bob is checked, so he is approved and added to the roster;
// carol is unchecked, so she is refused. That makes three stanzas.
TEST_F(SubscribeFormTest, EnterAnswersEachListedRequesterByItsCheckBox)
{
    TfrmSubscribe* form = Open();
    form->AddContact(u"carol"_s, u"carol@example.net"_s, false);
    form->cboGroup->setCurrentIndex(2);
    sent.clear();
    test::SendKey(*form, Qt::Key_Return);

    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0], uR"(<presence to="bob@example.net" type="subscribed"/>)"_s);
    EXPECT_TRUE(sent[1].contains(uR"(<item jid="bob@example.net" name="bob"><group>Work</group></item>)"_s))
        << sent[1].toStdString();
    EXPECT_EQ(sent[2], uR"(<presence to="carol@example.net" type="unsubscribed"/>)"_s);
    EXPECT_TRUE(OpenSubscribeDialogs().isEmpty());

    // Without chkSubscribe the approval adds nobody.
    form = Open();
    // This box governs only the roster addition; the approval itself still goes out.
    form->chkSubscribe->setChecked(false);
    test::SendKey(*form, Qt::Key_Enter);
    EXPECT_EQ(sent, QStringList { uR"(<presence to="bob@example.net" type="subscribed"/>)"_s });
}

// Esc pays no heed to the check boxes: both requesters are checked and both are refused.
TEST_F(SubscribeFormTest, EscRefusesEveryListedRequester)
{
    TfrmSubscribe* form = Open();
    form->AddContact(u"carol"_s, u"carol@example.net"_s, true);
    sent.clear();
    test::SendKey(*form, Qt::Key_Escape);
    EXPECT_EQ(sent,
        (QStringList { uR"(<presence to="bob@example.net" type="unsubscribed"/>)"_s,
            uR"(<presence to="carol@example.net" type="unsubscribed"/>)"_s }));
    EXPECT_TRUE(OpenSubscribeDialogs().isEmpty());
}

TEST_F(SubscribeFormTest, ClosingEveryDialogSendsNoSecondPolicyRequestForOneWaiting)
{
    QPointer<TfrmSubscribe> waiting = Open();
    waiting->cbtnVerify->setChecked(true);
    waiting->btnRefuseClick();
    // Read now, because opening the next dialog clears the sent stanzas.
    const QString id = test::XmlFixture(PolicyRequests().last())->GetAttr(u"id"_s);
    QPointer<TfrmSubscribe> other = Open(u"carol@example.net"_s);
    // The first dialog is hidden but still counts as open while it waits for the server.
    EXPECT_EQ(OpenSubscribeDialogs().size(), 2);

    CloseSubscribeDialogs();
    // By the second call the dialogs are closed but not yet deleted, so closing again must neither
    // fail nor send anything.
    CloseSubscribeDialogs();
    FreeClosed();
    EXPECT_TRUE(waiting.isNull());
    EXPECT_TRUE(other.isNull());
    EXPECT_TRUE(OpenSubscribeDialogs().isEmpty());
    // Closing answers nobody; the request already sent is the only one.
    EXPECT_TRUE(sent.isEmpty());
    // Its answer still reaches the user and the session.
    Receive(uR"(<iq type="result" id="%1" from="example.net"/>)"_s.arg(id));
    // The dialog that asked is already deleted here, so handling the answer must not depend on it.
    EXPECT_EQ(session->FriendPolicy(), TFriendPolicy::Allow);
    EXPECT_EQ(session->Prefs().GetInt(u"friend_policy"_s), 1);
    EXPECT_EQ(ui.calls.Of(u"ShowRiser"_s), QList<QStringList> { { u"更改好友添加策略成功!"_s } });
}

TEST_F(SubscribeFormTest, ADialogWaitingHiddenForThePolicyClosesWhenTheConnectionDrops)
{
    QPointer<TfrmSubscribe> waiting = Open();
    waiting->cbtnVerify->setChecked(true);
    waiting->btnOkClick();
    ASSERT_EQ(PolicyRequests().size(), 1);
    ASSERT_FALSE(waiting.isNull());
    EXPECT_FALSE(waiting->isVisible());
    // Emptied before the drop, so that a request sent by the closing dialog would show up alone.
    sent.clear();

    // No answer can arrive any more, so the hidden dialog has to end here; otherwise it would stay
    // open with no way for the user to reach it.
    session->Disconnect();
    FreeClosed();
    EXPECT_TRUE(waiting.isNull());
    EXPECT_TRUE(OpenSubscribeDialogs().isEmpty());
    // Closed as still waiting: no second request goes out.
    EXPECT_TRUE(PolicyRequests().isEmpty());
}

TEST_F(SubscribeFormTest, ProfileWindowIsOpenedOnceRestoredAndClosedWithTheDialog)
{
    TfrmSubscribe* form = Open();
    form->btnViewUserInfoClick();
    ASSERT_FALSE(services.profile.isNull());
    EXPECT_EQ(services.opened, QStringList { u"bob@example.net"_s });
    // The dialog itself stays on top, so a profile window without this flag could open hidden
    // behind it.
    EXPECT_TRUE(services.profile->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // While the profile is open, a second click restores the same window instead of asking the
    // services for another.
    services.profile->showMinimized();
    form->btnViewUserInfoClick();
    EXPECT_EQ(services.opened.size(), 1);
    EXPECT_FALSE(services.profile->isMinimized());

    // The profile window reports its close: the next click opens a new one.
    services.onClose();
    form->btnViewUserInfoClick();
    EXPECT_EQ(services.opened.size(), 2);

    QPointer<QWidget> profile = services.profile;
    // Closing the dialog also closes the profile it opened, and the window's delete-on-close
    // attribute then frees it.
    form->close();
    FreeClosed();
    EXPECT_TRUE(profile.isNull());
}

} // namespace
} // namespace rilo
