// The GUI factory's windows in the program's composition: a new chat notifies through its chat
// window, the add-contact toast belongs to the main window and its click opens the add-contact
// view with the account filled in, and received normal messages are written to the ".his" log.

#include "app/program_main_window.h"
#include "app/program_objects.h"
#include "conversations/chat_form.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "shell/main_window/main_form.h"
#include "shell/startup/client_fixture.h"
#include "support/gui_application.h"
#include "text/language_strings.h"
#include "ui/riser_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Runs a client session with the program's main window, notifications and GUI factory, feeds the
// factory events as XML and checks the windows and log files that result. Fire parses a stanza and
// raises it on the session, and Toasts then collects the pop-ups visible at that moment. The
// objects are made in the order they need each other: the notifications take the window, the
// program objects take the notifications, and the factory comes last, from a session already
// started.
class FactoryWindowsTest : public test::ClientFixture {
protected:
    void SetUp() override
    {
        // Qt needs the application object before the first widget is made.
        test::EnsureGuiApplication();
        LoadLanguageStrings(QString(), 936);
        ClientFixture::SetUp();
        MakeClient({ u"-j"_s, u"100001001@127.0.0.1"_s });
        ASSERT_TRUE(client->StartClientSession());
        // As the program makes them: the main window stands in the notifications from the start.
        window = std::make_unique<TProgramMainWindow>(
            [this](const QString& line) { lines << line; }, clock.Source());
        notifications = std::make_unique<TProgramNotifications>(context, log, *window);
        programObjects = std::make_unique<TProgramObjects>(context, *notifications, log);
        window->SetClient(*client);
        window->CreateMainWindow();
        window->ShowMainWindow();
        factory = programObjects->CreateGUIFactory(*client->Session());
    }

    void TearDown() override
    {
        // Toasts are top-level windows that the fixture does not own. They are closed here so that
        // none shows up in the next test's Toasts.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* toast = dynamic_cast<TRiserForm*>(top))
                toast->CloseToast();
        factory.reset();
        window.reset();
        programObjects.reset();
        notifications.reset();
        // Carries out the deletions still waiting in the event queue now, while the client's
        // session has not yet been torn down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ClientFixture::TearDown();
    }

    TJabberSession& Session() const { return *client->Session(); }

    // The factory's event with the element.
    void Fire(const QString& event, const QString& xml)
    {
        TXMLTagParser parser;
        parser.ParseString(xml, QString());
        const std::unique_ptr<TXMLTag> tag = parser.PopTag();
        // A failed assertion here leaves only Fire, not the test that called it. The tag belongs
        // to this function, so the pointer passed on is good only for the duration of FireEvent.
        ASSERT_TRUE(tag);
        Session().FireEvent(event, tag.get());
    }

    // Toasts that exist but are hidden are left out, so the size of the result is the number a
    // user would see.
    static std::vector<TRiserForm*> Toasts()
    {
        std::vector<TRiserForm*> toasts;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* toast = dynamic_cast<TRiserForm*>(top); toast && toast->isVisible())
                toasts.push_back(toast);
        return toasts;
    }

    QStringList lines;
    TClientLog log = [this](const QString& line) { lines << line; };
    std::unique_ptr<TProgramMainWindow> window;
    std::unique_ptr<TProgramNotifications> notifications;
    std::unique_ptr<TProgramObjects> programObjects;
    std::unique_ptr<TClientObject> factory;
};

TEST_F(FactoryWindowsTest, TheAddContactToastBelongsToTheMainWindowAndItsClickOpensTheFilledView)
{
    // The policy is set here so that the outcome does not rest on the default.
    Session().SetFriendPolicy(TFriendPolicy::Allow);
    Fire(EventSessionGuiSubscribe, uR"(<presence from="bob@127.0.0.1/pc" type="subscribe"/>)"_s);
    const std::vector<TRiserForm*> toasts = Toasts();
    ASSERT_EQ(toasts.size(), 1u);
    TRiserForm& toast = *toasts.front();
    EXPECT_EQ(toast.ActionName(), u"RosterAdd"_s);
    EXPECT_EQ(toast.OwnerWindow(), window->Form());
    ASSERT_TRUE(toast.HasClickHandler());
    // Either half is enough to show that the view is not yet open with an account filled in, so
    // the checks after the click prove a change.
    EXPECT_TRUE(window->Form()->panRelator->isHidden() || window->Form()->State.PresetAccount.isEmpty());

    toast.BodyClick();
    EXPECT_EQ(window->Form()->State.PresetAccount, u"bob"_s);
    EXPECT_FALSE(window->Form()->panRelator->isHidden());
    EXPECT_EQ(window->Form()->labTitle->text(), LangStr("RiloMain", "012_men"));
}

TEST_F(FactoryWindowsTest, ANewChatIsNotifiedThroughItsChatWindow)
{
    TPrefController& prefs = Session().Prefs();
    // The preferences are set on the running session before the event is raised, so that the
    // notice does not depend on their defaults.
    prefs.SetInt(u"notify_newchat"_s, 1);
    prefs.SetBool(u"notify_active"_s, true);
    prefs.SetBool(u"notify_active_win"_s, true);
    prefs.SetInt(u"notify_chatset"_s, 4);
    Fire(EventSessionGuiChat,
        uR"(<message from="bob@127.0.0.1/pc" type="chat" id="c1"><body>hello</body></message>)"_s);
    TRiserForm* notice = nullptr;
    // The notice is picked by its text because other toasts may be open at the same time; if
    // several match, the last one is taken.
    for (TRiserForm* toast : Toasts())
        if (toast->labShowContent->text().contains(LangStr("RiloMain", "092_msg")))
            notice = toast;
    ASSERT_NE(notice, nullptr);
    ASSERT_NE(notice->OwnerWindow(), nullptr);
    EXPECT_NE(dynamic_cast<TfrmChat*>(notice->OwnerWindow()), nullptr);
}

TEST_F(FactoryWindowsTest, ReceivedNormalMessagesAreWrittenToTheSendersHisLog)
{
    QTemporaryDir logs;
    TPrefController& prefs = Session().Prefs();
    prefs.SetBool(u"log"_s, true);
    prefs.SetString(u"log_path"_s, logs.path());
    // Each call of arg replaces both places at once: normal.arg(2) gives the id n2 and the body
    // "note 2".
    const QString normal
        = uR"(<message from="bob@127.0.0.1/pc" type="normal" id="n%1"><body>note %1</body></message>)"_s;
    Fire(EventSessionGuiMsgEvent, normal.arg(1));
    Fire(EventSessionGuiMsgEvent, normal.arg(2));
    // The path is made of the log folder, the own account and the sender's account, both without
    // their domains.
    QFile file(QDir(logs.path()).filePath(u"100001001/bob.his"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QByteArray content = file.readAll();
    EXPECT_TRUE(content.contains("note 1")) << content.toStdString();
    EXPECT_TRUE(content.contains("note 2")) << content.toStdString();
    // Each message ends in one line break, so two messages give two. Finding both notes also shows
    // that the second was appended and did not replace the first.
    EXPECT_EQ(content.count("\r\n"), 2);

    // Without the switch nothing more is written.
    prefs.SetBool(u"log"_s, false);
    Fire(EventSessionGuiMsgEvent, normal.arg(3));
    // The file is still open and its position is at the end after the first readAll; going back to
    // the start makes the check cover the whole content.
    file.seek(0);
    EXPECT_FALSE(file.readAll().contains("note 3"));
}

} // namespace
} // namespace rilo
