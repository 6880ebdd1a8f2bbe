// The voice-mail item view: what it shows of a message, and its three buttons.

#include "telephony/leave_word_item.h"

#include "core/xml_tag.h"
#include "text/language_strings.h"

#include "support/gui_application.h"
#include "support/xml_fixture.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Stands in for the service that opens profiles. It notes each request and returns a real window,
// so the tests can watch how the view keeps, replaces and closes it.
class Profiles : public TSeeAudioInfoServices {
public:
    QWidget* ShowProfile(const QString& jid, const QPoint* position) override
    {
        opened << jid + (position ? u" at %1,%2"_s.arg(position->x()).arg(position->y()) : QString());
        auto* window = new QWidget;
        // Closing then deletes the window, and a QPointer to it turns null. Otherwise closing
        // would only hide it.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(jid);
        window->resize(100, 100);
        if (position)
            window->move(*position);
        return window;
    }
    QStringList opened;
};

class LeaveWordItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs the application before the first widget is made. The strings are loaded before
        // the view, which shows texts from them.
        test::EnsureGuiApplication();
        LoadLanguageStrings(QString(), 936);
        NewView();
    }
    void NewView()
    {
        // The view may have deleted itself by now. The QPointer is null in that case, and deleting
        // null does nothing.
        delete view.data();
        view = new TSeeAudioInfoForm(&profiles);
        view->OnAction = [this](TSeeAudioInfoForm::TAction action) { actions << int(action); };
    }
    void TearDown() override
    {
        delete view.data();
        QCoreApplication::processEvents();
    }

    // The numbers follow the order of the arguments, not of the text, so %4 stands before %3. All
    // are filled in one call, so a "%" inside a value is not expanded again.
    static QString Message(const QString& from, const QString& state,
        const QString& senddate = u"2024-01-31"_s, const QString& filesize = u"2560"_s)
    {
        return u"<message from='%1' to='alice' type='audio'><filename>a.sqa</filename><filesize>%4</filesize>"
               u"<senddate>%3</senddate><recdate>2024-02-02</recdate><state>%2</state></message>"_s.arg(
                   from, state, senddate, filesize);
    }

    void Fill(const QString& xml)
    {
        // Held only until Fill returns, so the view must have taken over everything it shows by
        // then.
        const auto message = test::XmlFixture(xml);
        view->Fill(message.get());
    }

    static QString Text(const char* key) { return LangStr("AudioInfoUnit", key); }

    Profiles profiles;
    QPointer<TSeeAudioInfoForm> view;
    QList<int> actions;
};

TEST_F(LeaveWordItemTest, AWaitingMessageShowsItsExpiryThirtyDaysAfterItWasSent)
{
    Fill(Message(u" bob@example.net/Vexa "_s, u"0"_s));
    EXPECT_EQ(view->Mode(), 0);
    EXPECT_EQ(view->edtAuthor->text(), u"bob"_s);
    EXPECT_EQ(view->SenderJid(), u"bob@example.net"_s);
    EXPECT_EQ(view->edtSendDate->text(), u"2024-01-31"_s);
    EXPECT_EQ(view->lblDate->text(), Text("024_fac"));
    // February 2024 has 29 days, so 31 January plus 30 days is 1 March. This date is computed and
    // shown in the locale's short form, while the send date appears as the message gives it.
    EXPECT_EQ(view->edtDate->text(), QLocale().toString(QDate(2024, 3, 1), QLocale::ShortFormat));
    // 2560 / 1024 = 2.5, shown with two decimals.
    EXPECT_EQ(view->edtSize->text(), u"2.50 KB"_s);
    EXPECT_EQ(view->btnAction->text(), Text("017_fac"));
    EXPECT_FALSE(view->btnAction->isHidden());
    EXPECT_FALSE(view->btnProfile->isHidden());
    EXPECT_TRUE(view->edtAuthor->isReadOnly());
    EXPECT_EQ(view->windowTitle(), Text("021_fac"));
}

TEST_F(LeaveWordItemTest, EachStateShowsItsDateAndAction)
{
    Fill(Message(u"carol@example.net"_s, u"1"_s));
    EXPECT_EQ(view->Mode(), 1);
    EXPECT_EQ(view->lblDate->text(), Text("010_fac"));
    // In state 1 the date is the message's recdate, shown as written and not computed.
    EXPECT_EQ(view->edtDate->text(), u"2024-02-02"_s);
    EXPECT_EQ(view->btnAction->text(), Text("014_fac"));

    // A state with no action of its own is still kept as the mode, but the button is hidden.
    Fill(Message(u"carol@example.net"_s, u"7"_s));
    EXPECT_EQ(view->Mode(), 7);
    EXPECT_TRUE(view->btnAction->isHidden());

    view->Fill(nullptr);
    EXPECT_EQ(view->Mode(), -1);
}

TEST_F(LeaveWordItemTest, UnreadableFieldsShowTheirErrorTexts)
{
    // "soon" is no date to count 30 days from and "big" is no number, so both fields show an error
    // text. With an empty sender there is no profile to open.
    Fill(Message(QString(), u"0"_s, u"soon"_s, u"big"_s));
    EXPECT_EQ(view->edtDate->text(), Text("020_msg"));
    EXPECT_EQ(view->edtSize->text(), Text("021_msg"));
    EXPECT_TRUE(view->edtAuthor->text().isEmpty());
    EXPECT_TRUE(view->btnProfile->isHidden());
    // A sender without "@" leaves the author empty but keeps the profile.
    Fill(Message(u"example.org"_s, u"0"_s));
    EXPECT_TRUE(view->edtAuthor->text().isEmpty());
    EXPECT_FALSE(view->btnProfile->isHidden());
}

TEST_F(LeaveWordItemTest, TheActionGoesToTheListAndClosesTheView)
{
    const struct {
        const char* state;
        QList<int> actions;
    } cases[] = { { "0", { TSeeAudioInfoForm::kReceive } }, { "1", { TSeeAudioInfoForm::kListen } } };
    for (const auto& test : cases) {
        actions.clear();
        // The click in the pass before closed and deleted the view, so each state needs a new one.
        NewView();
        Fill(Message(u"bob@example.net"_s, QString::fromLatin1(test.state)));
        view->show();
        view->btnActionClick();
        EXPECT_EQ(actions, test.actions) << test.state;
        // The deletion may be put off until events run, so the view is looked at only afterwards.
        QCoreApplication::processEvents();
        EXPECT_TRUE(view.isNull());
    }
}

TEST_F(LeaveWordItemTest, TheProfileFollowsTheSenderAndGoesWithTheView)
{
    view->show();
    Fill(Message(u"bob@example.net"_s, u"1"_s));
    view->btnProfileClick();
    ASSERT_NE(view->ProfileWindow(), nullptr);
    QPointer<QWidget> first = view->ProfileWindow();
    // Moved to a place that can be recognised, as the next sender's window has to open there.
    first->move(40, 50);
    // The same sender again: the open window stays.
    view->btnProfileClick();
    EXPECT_EQ(view->ProfileWindow(), first.data());
    // Another sender: a new window where the old one was.
    Fill(Message(u"carol@example.net"_s, u"1"_s));
    view->btnProfileClick();
    QCoreApplication::processEvents();
    EXPECT_TRUE(first.isNull());
    // Two entries for three clicks: the second click on bob opened nothing. Only carol's entry has
    // a position, the one read from bob's window before it went.
    EXPECT_EQ(profiles.opened, (QStringList { u"bob@example.net"_s, u"carol@example.net at 40,50"_s }));
    QPointer<QWidget> second = view->ProfileWindow();
    view->btnCloseClick();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.isNull());
    EXPECT_TRUE(second.isNull());
}

} // namespace
} // namespace rilo
