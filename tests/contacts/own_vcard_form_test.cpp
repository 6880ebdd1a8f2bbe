// The own vCard editor: its checks, what it sends, the friend policy it changes only when the
// server took it, and the modal editor that the end of the session closes.

#include "contacts/own_vcard_form.h"

#include "core/xml_vcard.h"
#include "support/gui_application.h"
#include "support/recording_services.h"
#include "support/session_fixture.h"
#include "text/language_strings.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

TEST(OwnVCardRules, BirthdayIsTodayLessTheAge)
{
    // Only the year moves: 2026 - 30 = 1996, while month and day stay those of today.
    EXPECT_EQ(BirthdayForAge(30, QDate(2026, 3, 15)), u"1996-03-15"_s);
    EXPECT_EQ(BirthdayForAge(10, QDate(2026, 12, 1)), u"2016-12-01"_s);
}

TEST(OwnVCardRules, EmailCheck)
{
    const struct {
        QString address;
        bool valid;
    } cases[] = {
        { u"a@b.c"_s, true },
        { u"first.last@mail.example.net"_s, true },
        { u"a@.c"_s, false }, // "." right after "@"
        { u"@b.c"_s, false }, // "@" first
        { u"a@b.c."_s, false }, // "." last
        { u"a@bc"_s, false }, // no "." after "@"
        { u"abc"_s, false },
        { u"a_@b.c"_s, false }, // no letter or digit before "@"
        { u"a@b@c.d"_s, true }, // the last "@" counts
        { u"a@b.c@"_s, true }, // an "@" as the last character is passed over
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidOwnEmail(c.address), c.valid) << c.address.toStdString();
}

// Gives each test a connected session with its outgoing stanzas in sent, toasts in ui and calls to
// the main window in hostCalls. Editor and Filled open a modeless editor and keep it in form; the
// modal tests store theirs there too, so that TearDown can clean up after a failed assertion.
class OwnVCardFormTest : public test::SessionFixture {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        LoadLanguageStrings(QStringLiteral(RILO_PROGRAM_DIR "/Rilo/"), 936);
        // Expected toasts are looked up with LangStr as well. If the strings had not loaded, empty
        // texts could match each other and the tests would prove nothing, so setup stops here.
        ASSERT_FALSE(LangStr("Options", "1118_fac").isEmpty());
        SessionFixture::SetUp();
        context.Ui = &ui;
        MakeConnectedSession();
        // Drops whatever connecting sent, so that counts and positions in sent start with the
        // test's own stanzas.
        sent.clear();
    }

    void TearDown() override
    {
        // The editor refers to the session, so it goes before the base class tears that down. If
        // it has already deleted itself the pointer is null, and deleting null does nothing.
        delete form.data();
        SessionFixture::TearDown();
    }

    // With loading true the editor asks the server for the account's card as it opens; with false
    // it starts empty and sends nothing.
    TfrmVCard& Editor(bool loading)
    {
        TOwnVCardHost host;
        host.ShowOwnNickAndSign = [this](const QString& nick, const QString& sign) {
            hostCalls.Add(u"ShowOwnNickAndSign"_s, { nick, sign });
        };
        host.SetOwnGender = [this](const QString& gender) { hostCalls.Add(u"SetOwnGender"_s, { gender }); };
        form = new TfrmVCard(*session, nullptr, loading, std::move(host));
        // A fixed day makes the birthday predictable: age 30 is always sent as 1996-03-15.
        form->Today = [] { return QDate(2026, 3, 15); };
        form->show();
        return *form;
    }

    // Every field valid.
    TfrmVCard& Filled()
    {
        TfrmVCard& editor = Editor(false);
        editor.txtNick->setText(u"小明"_s);
        editor.txtPriEmail->setText(u"xm@mail.example.net"_s);
        editor.txtName->setText(u"王小明"_s);
        // Index 1 goes out as "girl"; a loaded "male" selects index 0.
        editor.cboGender->setCurrentIndex(1);
        // The field takes an age in years, not a date; the birthday is worked out from it when the
        // card is sent.
        editor.txtBday->setEditText(u"30"_s);
        // Country 0 is the one named by 1118_fac. Its list has 34 states, so index 2 below is a
        // valid choice.
        editor.txtHomeCountry->setCurrentIndex(0);
        editor.txtHomeState->setCurrentIndex(2);
        editor.txtHomeStreet1->setText(u"长安街 1 号"_s);
        editor.memSign->setPlainText(u"你好"_s);
        editor.memDesc->setPlainText(u"desc"_s);
        return editor;
    }

    // The id of the sent friend-policy request.
    QString PolicyRequestId() const
    {
        // Finds the request by its namespace, so its position among the other stanzas does not
        // matter. An empty result means that no policy request was sent.
        for (const QString& text : sent) {
            if (text.contains(u"jabber:iq:friendpolicy"_s))
                return QRegularExpression(uR"re(id="([^"]+)")re"_s).match(text).captured(1);
        }
        return {};
    }

    test::RecordingUi ui;
    test::CallLog hostCalls;
    // Turns null when the editor is destroyed, which is how the tests see that it has really gone
    // and not just been hidden.
    QPointer<TfrmVCard> form;
};

TEST_F(OwnVCardFormTest, EachRefusedFieldIsAToastAndNothingIsSent)
{
    const QString bigSign = QString(60, QChar(0x4e2d)); // 60 Chinese characters: 120 bytes
    // Every case starts from a fully valid form and spoils one field, so the single toast can only
    // come from that field. The two length toasts also name the size found: 120 for the sign,
    // counted in bytes, and 256 for the description, one more than the longest that passes.
    const struct {
        const char* what;
        std::function<void(TfrmVCard&)> change;
        QString toast;
    } cases[] = {
        { "nick", [](TfrmVCard& f) { f.txtNick->setText(u"  "_s); }, LangStr("Options", "1073_msg") },
        { "email empty", [](TfrmVCard& f) { f.txtPriEmail->clear(); }, LangStr("Options", "1074_msg") },
        { "age empty", [](TfrmVCard& f) { f.txtBday->setEditText({}); }, LangStr("Options", "1370_fac") },
        { "age 9", [](TfrmVCard& f) { f.txtBday->setEditText(u"9"_s); }, LangStr("Options", "1373_fac") },
        { "age 101", [](TfrmVCard& f) { f.txtBday->setEditText(u"101"_s); }, LangStr("Options", "1374_fac") },
        { "country", [](TfrmVCard& f) { f.txtHomeCountry->setCurrentIndex(-1); }, LangStr("Options", "1371_fac") },
        { "state", [](TfrmVCard& f) { f.txtHomeState->setCurrentIndex(-1); }, LangStr("Options", "1372_fac") },
        { "email form", [](TfrmVCard& f) { f.txtPriEmail->setText(u"a@.c"_s); }, LangStr("Options", "1076_msg") },
        { "name", [](TfrmVCard& f) { f.txtName->clear(); }, LangStr("Options", "1075_msg") },
        { "sign", [&](TfrmVCard& f) { f.memSign->setPlainText(bigSign); },
            LangStr("Options", "1005_fac") + LangStr("BROADCAST", "1028_msg") + u"120"_s
                + LangStr("BROADCAST", "1010_msg") },
        { "desc", [](TfrmVCard& f) { f.memDesc->setPlainText(QString(256, u'x')); },
            LangStr("Options", "1014_fac") + LangStr("Options", "1086_fac") + u"256"_s
                + LangStr("BROADCAST", "1010_msg") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Toasts pile up across cases, so they are cleared here. The other two logs need no
        // clearing, as a refused OK must leave them empty.
        ui.calls.Clear();
        TfrmVCard& editor = Filled();
        c.change(editor);
        EXPECT_FALSE(editor.btnOKClick());
        EXPECT_EQ(ui.Toasts(), QStringList { c.toast });
        EXPECT_TRUE(sent.isEmpty()) << sent.join(u'\n').toStdString();
        EXPECT_TRUE(hostCalls.IsEmpty());
        // A refused OK leaves the editor open, and the next Filled would overwrite the only
        // pointer to it.
        delete form.data();
    }
}

TEST_F(OwnVCardFormTest, AgesTenAndHundredAndA255CharacterDescriptionPass)
{
    // Both ends of the allowed range; 9 and 101, just outside it, are refused in the test above.
    for (const QString& age : { u"10"_s, u"100"_s }) {
        TfrmVCard& editor = Filled();
        editor.txtBday->setEditText(age);
        editor.memDesc->setPlainText(QString(255, u'x'));
        EXPECT_TRUE(editor.btnOKClick()) << ui.Toasts().join(u'\n').toStdString();
    }
    EXPECT_TRUE(ui.Toasts().isEmpty());
}

TEST_F(OwnVCardFormTest, OkStoresTheCardRegistersWithTheDirectoryAndTellsTheMainWindow)
{
    TfrmVCard& editor = Filled();
    ASSERT_TRUE(editor.btnOKClick());

    // The card goes first, then the directory registration. The friend policy was not touched, so
    // there is no third stanza.
    ASSERT_EQ(sent.size(), 2) << sent.join(u'\n').toStdString();
    const QString card = sent.at(0);
    EXPECT_TRUE(card.startsWith(u"<iq "_s)) << card.toStdString();
    // The card is stored without an addressee, which in XMPP means the sender's own account.
    EXPECT_FALSE(card.contains(u"to="_s));
    EXPECT_TRUE(card.contains(u"type=\"set\""_s));
    // Pins the order of the elements, and that an empty field such as role is still written.
    EXPECT_TRUE(card.contains(u"<vCard xmlns=\"vcard-temp\"><fn>王小明</fn><nickname>小明</nickname>"
                              "<email>xm@mail.example.net</email><role></role><bday>1996-03-15</bday>"
                              "<gender>girl</gender><desc>desc</desc><sign>你好</sign>"_s))
        << card.toStdString();
    const QString directory = sent.at(1);
    EXPECT_TRUE(directory.contains(u"to=\"users.example.net\""_s)) << directory.toStdString();
    // The email here is the account's JID, not the address typed into the form, which goes only
    // into the card.
    EXPECT_TRUE(directory.contains(u"<query xmlns=\"jabber:iq:register\"><vexa>alice@example.net</vexa>"
                                   "<nick>小明</nick><name>王小明</name><email>alice@example.net</email>"
                                   "<domain>example.net</domain></query>"_s))
        << directory.toStdString();
    EXPECT_EQ(hostCalls.Of(u"ShowOwnNickAndSign"_s), (QList<QStringList> { { u"小明"_s, u"你好"_s } }));
    EXPECT_EQ(hostCalls.Of(u"SetOwnGender"_s), (QList<QStringList> { { u"girl"_s } }));
    // The modeless editor closes itself.
    EXPECT_TRUE(test::PumpUntil([&] { return form.isNull(); }));
}

TEST_F(OwnVCardFormTest, TheCardIsTakenFromTheBareJidsAnswerWithOrWithoutASender)
{
    // In XMPP a server may leave out the sender when it answers for the user's own account, so
    // both forms have to be accepted.
    for (const QString& from : { QString(), u" from=\"alice@example.net\""_s }) {
        SCOPED_TRACE(from.toStdString());
        sent.clear();
        TfrmVCard& editor = Editor(true);
        ASSERT_EQ(sent.size(), 1);
        // The answer is matched to the request by its id, so the id is read from the stanza just
        // sent.
        const QString id = test::XmlFixture(sent.at(0))->GetAttr(u"id"_s);
        Receive(u"<iq type=\"result\" id=\""_s + id + u"\""_s + from
            + u"><vCard xmlns=\"vcard-temp\"><nickname>小明</nickname></vCard></iq>"_s);
        EXPECT_FALSE(editor.RequestPending());
        EXPECT_EQ(editor.txtNick->text(), u"小明"_s);
        editor.close();
        // Delivers the pending deletion right away, so that the first editor is gone before the
        // next one opens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(OwnVCardFormTest, TheLoadedCardFillsTheFieldsAndAnAgeOutOfRangeSelectsNone)
{
    TfrmVCard& editor = Editor(true);
    EXPECT_TRUE(editor.RequestPending());
    ASSERT_EQ(sent.size(), 1);
    // The account's card, at the bare JID.
    EXPECT_TRUE(sent.at(0).contains(u"to=\"alice@example.net\""_s)) << sent.at(0).toStdString();

    // Handed straight to ShowVCard, so the fields are tested without an answer from the server.
    // Country and region are names, which the editor has to find in its lists.
    TXMLVCard card;
    card.Nickname = u"小明"_s;
    card.Gender = u"male"_s;
    card.Bday = u"1996-01-02"_s;
    card.Country = LangStr("Options", "1118_fac");
    card.Region = LangStr("Options", "1340_fac");
    // The current year is passed in, and the age follows from it: 2026 - 1996 = 30.
    editor.ShowVCard(card, 2026);
    EXPECT_EQ(editor.txtNick->text(), u"小明"_s);
    EXPECT_EQ(editor.cboGender->currentIndex(), 0);
    EXPECT_EQ(editor.txtBday->currentText(), u"30"_s);
    EXPECT_EQ(editor.txtHomeCountry->currentIndex(), 0);
    EXPECT_EQ(editor.txtHomeState->count(), 34);
    EXPECT_EQ(editor.txtHomeState->currentText(), card.Region);

    // 2026 - 2020 = 6, below the lowest age of 10. The 30 from the first card must be cleared and
    // not left standing as if it belonged to this one.
    card.Bday = u"2020-01-01"_s; // six years old
    editor.ShowVCard(card, 2026);
    EXPECT_EQ(editor.txtBday->currentIndex(), -1);
    EXPECT_TRUE(editor.txtBday->currentText().isEmpty());
}

TEST_F(OwnVCardFormTest, ThePolicyChangesOnlyWhenTheServerTookIt)
{
    // The %1 in a reply takes the id of the request, which is known only after OK. An error and no
    // answer at all must end the same way: the old policy stays and the same toast appears.
    const struct {
        const char* what;
        QString reply; // empty: no reply until the time-out
        bool taken;
    } cases[] = {
        { "result", u"<iq type=\"result\" id=\"%1\" from=\"example.net\"/>"_s, true },
        { "error", u"<iq type=\"error\" id=\"%1\" from=\"example.net\"><error code=\"501\"/></iq>"_s, false },
        { "time-out", QString(), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case leaves the session on Refuse, so each round sets the starting policy
        // again.
        session->SetFriendPolicy(TFriendPolicy::Allow);
        ui.calls.Clear();
        sent.clear();
        TfrmVCard& editor = Filled();
        // Index 1 stands for Allow; index 2, chosen next, is sent as "refuse".
        EXPECT_EQ(editor.cbauth->currentIndex(), 1);
        editor.cbauthClick(2);
        // Only the choice: the session keeps the policy in force.
        EXPECT_EQ(session->FriendPolicy(), TFriendPolicy::Allow);
        ASSERT_TRUE(editor.btnOKClick());
        const QString id = PolicyRequestId();
        ASSERT_FALSE(id.isEmpty()) << sent.join(u'\n').toStdString();
        EXPECT_TRUE(sent.last().contains(u"<action>refuse</action>"_s)) << sent.last().toStdString();
        // Sending the request changes nothing yet; the session waits for the answer.
        EXPECT_EQ(session->FriendPolicy(), TFriendPolicy::Allow);
        // Moves the test clock past the waiting time, so the time-out comes without a real wait.
        if (c.reply.isEmpty())
            clock.Seconds(friend_policy_timeout);
        else
            Receive(c.reply.arg(id));
        EXPECT_EQ(session->FriendPolicy(), c.taken ? TFriendPolicy::Refuse : TFriendPolicy::Allow);
        EXPECT_EQ(ui.Toasts(), QStringList { LangStr("Options", c.taken ? "1072_msg" : "1071_msg") });
    }
}

TEST_F(OwnVCardFormTest, AnUnchangedPolicyIsNotSent)
{
    session->SetFriendPolicy(TFriendPolicy::Allow);
    TfrmVCard& editor = Filled();
    // Goes to Refuse and back to Allow. What counts at OK is whether the choice differs from the
    // session's policy, not whether the box was used.
    editor.cbauthClick(2);
    editor.cbauthClick(1);
    ASSERT_TRUE(editor.btnOKClick());
    EXPECT_TRUE(PolicyRequestId().isEmpty());
}

TEST_F(OwnVCardFormTest, TheModalEditorOpensEmptyAndOnlyAValidOkOrTheSessionsEndCloseIt)
{
    TOwnVCardModal modal;
    TfrmVCard* editor = modal.ShowOwnVCardModal(*session, nullptr, {});
    // The raw pointer dangles once the editor is destroyed, so the wait at the end goes through
    // form.
    form = editor;
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(editor->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(editor->txtNick->text().isEmpty());
    // Unlike the loading editor, the modal one asks the server for nothing; the user has to fill
    // it in.
    EXPECT_FALSE(editor->RequestPending());
    EXPECT_TRUE(sent.isEmpty());
    // A second request finds it open.
    EXPECT_EQ(modal.ShowOwnVCardModal(*session, nullptr, {}), editor);

    // The user cannot get out by closing the window or by pressing OK on empty fields.
    EXPECT_FALSE(editor->close());
    EXPECT_FALSE(editor->btnOKClick());
    EXPECT_TRUE(editor->isVisible());

    // The end of the session closes the editor even though its fields are still invalid, and Form
    // then gives null, so a later call can open a new one.
    session->FireEvent(EventSessionDisconnected, nullptr);
    EXPECT_TRUE(test::PumpUntil([&] { return form.isNull(); }));
    EXPECT_EQ(modal.Form(), nullptr);
}

TEST_F(OwnVCardFormTest, WhatWaitsForTheModalEditorGoesOnOnlyOnceItIsGone)
{
    TOwnVCardModal modal;
    QStringList ran;
    // The last argument is run once the editor has gone. The caller gets the editor back at once
    // and is not blocked while it is open.
    form = modal.ShowOwnVCardModal(*session, nullptr, {}, [&] { ran << u"first"_s; });
    ASSERT_NE(form, nullptr);
    // A second caller finds it open and waits as well.
    EXPECT_EQ(modal.ShowOwnVCardModal(*session, nullptr, {}, [&] { ran << u"second"_s; }), form.data());
    // Gives a callback that was queued too early the chance to run and be noticed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_FALSE(form->btnOKClick());
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran.isEmpty()) << "a refused OK leaves it open";

    // The fields that OK insists on: nick, email, name, age, country and state. Gender, sign and
    // description can stay as they are.
    form->txtNick->setText(u"n"_s);
    form->txtPriEmail->setText(u"a@b.c"_s);
    form->txtName->setText(u"n"_s);
    form->txtBday->setEditText(u"20"_s);
    form->txtHomeCountry->setCurrentIndex(1);
    form->txtHomeState->setCurrentIndex(0);
    ASSERT_TRUE(form->btnOKClick());
    EXPECT_TRUE(test::PumpUntil([&] { return form.isNull(); }));
    // Both waiting callers are served, in the order in which they asked, by the time the pointer
    // is null.
    EXPECT_EQ(ran, (QStringList { u"first"_s, u"second"_s }));

    // The session's end ends the next one.
    form = modal.ShowOwnVCardModal(*session, nullptr, {}, [&] { ran << u"third"_s; });
    // Waiting callers go on after a lost session as well, not just after a valid OK. The earlier
    // two must not run again, so the list grows by one.
    session->FireEvent(EventSessionDisconnected, nullptr);
    EXPECT_TRUE(test::PumpUntil([&] { return form.isNull(); }));
    EXPECT_EQ(ran, (QStringList { u"first"_s, u"second"_s, u"third"_s }));
}

TEST_F(OwnVCardFormTest, CloseOwnVCardEndsTheModalEditor)
{
    TOwnVCardModal modal;
    form = modal.ShowOwnVCardModal(*session, nullptr, {});
    // Succeeds with empty fields, where the window's own close() is refused.
    modal.CloseOwnVCard();
    EXPECT_TRUE(test::PumpUntil([&] { return form.isNull(); }));
    // A valid OK ends a new one.
    form = modal.ShowOwnVCardModal(*session, nullptr, {});
    // The same TOwnVCardModal can open a fresh editor once the previous one has gone.
    ASSERT_NE(form, nullptr);
    form->txtNick->setText(u"n"_s);
    form->txtPriEmail->setText(u"a@b.c"_s);
    form->txtName->setText(u"n"_s);
    form->txtBday->setEditText(u"20"_s);
    form->txtHomeCountry->setCurrentIndex(1);
    form->txtHomeState->setCurrentIndex(0);
    EXPECT_TRUE(form->btnOKClick());
    EXPECT_TRUE(test::PumpUntil([&] { return form.isNull(); }));
}

} // namespace
} // namespace rilo
