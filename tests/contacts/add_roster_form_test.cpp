// The add-contact wizard on a recorded session: what it refuses before asking the server, and
// what each answer to its vCard request does.

#include "contacts/add_roster_form.h"

#include "support/gui_application.h"
#include "support/recording_services.h"
#include "support/session_fixture.h"
#include "text/language_strings.h"
#include "ui/image_button.h"
#include "ui/panel_label.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

const QString kDomain = u"ims.example.net"_s;
const QString kContact = u"101012222"_s;

// Wires the wizard to recorders: server traffic is read from sent, messages from ui, and calls
// back into the host from hostCalls.
class AddRosterFormTest : public test::SessionFixture {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        // The tests look up their expected texts with LangStr, so the strings are loaded before
        // the form is built or anything is compared.
        LoadLanguageStrings(QStringLiteral(RILO_PROGRAM_DIR "/Rilo/"), 936);
        SessionFixture::SetUp();
        context.Ui = &ui;
        context.Contacts = &contacts;
        MakeSession();
        // The own id has nine digits as well, so the test that enters it gets past the format
        // check and meets the own-id refusal.
        session->ActiveProfile()->Username = u"101011111"_s;
        session->ActiveProfile()->Server = kDomain;
        UseRecordingAuth();
        Connect();
        // The callbacks are set before the form is created with this host. They capture the
        // fixture, which must therefore outlive the form.
        host.ImsDomain = [](const QString&) { return kDomain; };
        host.ShowVCardPage = [this] { hostCalls.Add(u"ShowVCardPage"_s); };
        host.ContentRelatorButtonClick = [this] { hostCalls.Add(u"ContentRelatorButtonClick"_s); };
        host.imbVcardClick = [this] { hostCalls.Add(u"imbVcardClick"_s); };
        form = CreateAddContactForm(*session, QString(), host);
    }

    void TearDown() override
    {
        // The form goes before the base fixture is torn down. If it has already been destroyed,
        // the QPointer is null and delete does nothing.
        delete form.data();
        SessionFixture::TearDown();
    }

    // The roster holds the contact.
    void Roster(const QString& item)
    {
        Receive(u"<iq type=\"set\" id=\"push1\"><query xmlns=\"jabber:iq:roster\">%1</query></iq>"_s.arg(item));
        // Drops whatever the client sent in response to the push, so later checks see just the
        // traffic they cause.
        sent.clear();
    }

    void Type(const QString& text)
    {
        // Sends one key press per character, because setText raises no key events and would bypass
        // the check on typed characters. The key code is 0; the character travels in the event's
        // text.
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(form->edRiloID, &press);
        }
    }

    // Asks for the contact and returns the id of the vCard request (empty: none was sent).
    QString Next(const QString& id)
    {
        sent.clear();
        // Sets the id in one go, so here it is the Next click that has to judge it.
        form->edRiloID->setText(id);
        form->btnNextClick();
        for (const QString& text : sent) {
            // The request is recognised by its namespace, and its id is needed later because Reply
            // must carry the same one to be matched to it.
            if (text.contains(u"vcard-temp"_s))
                return QRegularExpression(uR"re(id="([^"]+)")re"_s).match(text).captured(1);
        }
        return {};
    }

    void Reply(const QString& id, const QString& inner, const QString& type = u"result"_s)
    {
        // Answers as the contact's bare address. Passing the values in a single arg call fills the
        // places in one pass, so a percent sign in the inner XML is not taken for a placeholder.
        Receive(u"<iq type=\"%1\" id=\"%2\" from=\"%3@%4\">%5</iq>"_s.arg(type, id, kContact, kDomain, inner));
    }

    // Returns the first recorded stanza that mentions the roster namespace, or an empty string if
    // the contact was not added.
    QString RosterSet() const
    {
        for (const QString& text : sent) {
            if (text.contains(u"jabber:iq:roster"_s))
                return text;
        }
        return {};
    }

    test::RecordingUi ui;
    test::RecordingContacts contacts;
    test::CallLog hostCalls;
    TAddContactHost host;
    QPointer<TfrmAdd> form;
};

TEST_F(AddRosterFormTest, StartsOnTheFirstPageWithNextOnly)
{
    EXPECT_EQ(form->ActivePage(), u"SearchOne"_s);
    EXPECT_TRUE(form->rbtnRiloID->isChecked());
    EXPECT_FALSE(form->btnNext->isHidden());
    EXPECT_TRUE(form->btnPrev->isHidden());
    EXPECT_TRUE(form->btnFinish->isHidden());
    EXPECT_TRUE(form->labFinish->isHidden());
    EXPECT_EQ(form->btnNext->GetShownImageIndex(), 0);
}

TEST_F(AddRosterFormTest, AnIdThatIsNotNineDigitsOrTheOwnIdIsRefusedWithoutARequest)
{
    // Eight digits, one short of a valid id.
    form->edRiloID->setText(u"10101222"_s);
    form->btnNextClick();
    EXPECT_EQ(form->Label6->text(), LangStr("Roster", "379"));
    EXPECT_EQ(form->Label6->palette().color(QPalette::WindowText), QColor(Qt::red));

    // Letters typed are refused at once; digits pass and put the label back.
    form->edRiloID->clear();
    Type(u"1"_s);
    EXPECT_EQ(form->Label6->text(), LangStr("Roster", "330_lbl"));
    Type(u"a"_s);
    EXPECT_EQ(form->Label6->text(), LangStr("Roster", "379"));

    // A badly formed id is reported in the label, the own id by a toast; neither starts a request.
    EXPECT_TRUE(Next(u"101011111"_s).isEmpty());
    EXPECT_EQ(ui.Toasts(), QStringList { LangStr("Roster", "378") });
    EXPECT_FALSE(form->RequestPending());
}

TEST_F(AddRosterFormTest, AContactAlreadySeenIsNamedWithItsGroupAndAPendingOneIsAskedAgain)
{
    // A mutual subscription means the contact is already there, so the toast names it with its
    // group and no request goes out.
    Roster(u"<item jid=\"%1@%2\" subscription=\"both\"><group>同学</group></item>"_s.arg(kContact, kDomain));
    EXPECT_TRUE(Next(kContact).isEmpty());
    EXPECT_EQ(ui.Toasts(), QStringList { FormatLangStr(LangStr("Roster", "394"), { kContact, u"同学"_s }) });

    // In the roster protocol ask="subscribe" marks a subscription request still waiting for
    // approval, so the wizard lets the user ask again.
    Roster(u"<item jid=\"%1@%2\" subscription=\"to\" ask=\"subscribe\"/>"_s.arg(kContact, kDomain));
    EXPECT_FALSE(Next(kContact).isEmpty());
    EXPECT_TRUE(form->RequestPending());
}

TEST_F(AddRosterFormTest, NotFoundShowsTheThirdPageAndOtherErrorsChangeNothing)
{
    const QString first = Next(kContact);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(sent.last().contains(u"to=\"101012222@ims.example.net\""_s)) << sent.last().toStdString();
    // Next is disabled while the request is open, which keeps a second click from sending another.
    EXPECT_FALSE(form->btnNext->XEnabled());
    // An error without item-not-found brings neither a page change nor a toast, and Next stays
    // disabled.
    Reply(first, u"<error code=\"503\"/>"_s, u"error"_s);
    EXPECT_EQ(form->ActivePage(), u"SearchOne"_s);
    EXPECT_FALSE(form->btnNext->XEnabled());
    EXPECT_TRUE(ui.Toasts().isEmpty());

    // The first request left Next disabled, so the wizard is cancelled before the second attempt.
    form->btnCancelClick();
    const QString second = Next(kContact);
    // This condition element says that the account does not exist, which leads to the third page
    // and enables Next again.
    Reply(second, u"<error type=\"cancel\"><item-not-found xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/></error>"_s,
        u"error"_s);
    EXPECT_EQ(ui.Toasts(), QStringList { LangStr("Roster", "380") });
    EXPECT_EQ(form->ActivePage(), u"SearchThree"_s);
    EXPECT_TRUE(form->btnNext->XEnabled());
    EXPECT_TRUE(RosterSet().isEmpty());
}

TEST_F(AddRosterFormTest, NoAnswerWithinTheTimeOutIsReported)
{
    ASSERT_FALSE(Next(kContact).isEmpty());
    // Checks both sides of the limit: nothing is reported after 299 seconds, and one more second
    // reaches 300 and brings the toast.
    clock.Seconds(299);
    EXPECT_TRUE(ui.Toasts().isEmpty());
    clock.Seconds(1);
    EXPECT_EQ(ui.Toasts(), QStringList { LangStr("Roster", "420") });
    EXPECT_EQ(form->ActivePage(), u"SearchOne"_s);
    EXPECT_FALSE(form->btnNext->XEnabled());
}

TEST_F(AddRosterFormTest, AnExistingAccountIsAddedUnderItsCardsNameToTheDefaultGroup)
{
    // The cases walk down the fallback order: nickname, then full name, then the id itself. An
    // empty element counts as missing.
    const struct {
        QString card;
        QString name;
    } cases[] = {
        { u"<nickname>小明</nickname><fn>王小明</fn>"_s, u"小明"_s },
        { u"<nickname/><fn>王小明</fn>"_s, u"王小明"_s },
        { u"<nickname/><fn/>"_s, kContact },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The previous round ended on the second page, so cancelling puts the wizard back before
        // the next search.
        form->btnCancelClick();
        const QString id = Next(kContact);
        Reply(id, u"<vCard xmlns=\"vcard-temp\">%1</vCard>"_s.arg(c.card));
        const QString set = RosterSet();
        EXPECT_TRUE(set.contains(u"name=\"%1\""_s.arg(c.name))) << set.toStdString();
        // The default group is named by a language string, so the expected text is looked up
        // rather than written out.
        EXPECT_TRUE(set.contains(u"<group>%1</group>"_s.arg(LangStr("RiloMain", "007_msg")))) << set.toStdString();
        EXPECT_EQ(form->ActivePage(), u"SearchTwo"_s);
        EXPECT_EQ(form->Label7->text(), FormatLangStr(LangStr("Roster", "381"), { kContact }));
        EXPECT_TRUE(form->btnNext->isHidden());
        EXPECT_FALSE(form->btnFinish->isHidden());
    }
}

TEST_F(AddRosterFormTest, FinishRunsTheCheckedPageOnceAndGoesBackToTheStart)
{
    // Jumps straight to the page, so finishing can be tested without a server exchange.
    form->ShowPage(u"SearchThree"_s);
    form->chbCard->setChecked(true);
    form->btnFinishClick();
    // The comparison covers the order too: the card page is chosen first, then the host's button
    // click follows.
    EXPECT_EQ(hostCalls.Names(), (QStringList { u"ShowVCardPage"_s, u"ContentRelatorButtonClick"_s }));
    // Finishing clears the check box and the id, so nothing carries over into the next run.
    EXPECT_FALSE(form->chbCard->isChecked());
    EXPECT_EQ(form->ActivePage(), u"SearchOne"_s);
    EXPECT_TRUE(form->edRiloID->text().isEmpty());

    // The business-card choice leaves the wizard for the card pages.
    hostCalls.Clear();
    form->rbtnVCard->setChecked(true);
    // The card choice needs no id, so the field is disabled, and Next calls the host instead of
    // sending a request.
    EXPECT_FALSE(form->edRiloID->isEnabled());
    form->btnNextClick();
    EXPECT_EQ(hostCalls.Names(), (QStringList { u"imbVcardClick"_s, u"ContentRelatorButtonClick"_s }));
    EXPECT_TRUE(sent.isEmpty());
}

} // namespace
} // namespace rilo
