// The plug-ins in the program's main window: the sample plug-in of the program folder's
// "Plugins" is loaded when the window asks for the login, its items join the main menu and
// the contact list's menu, chat windows get its chat plug-in, and closing unloads it.

#include "contacts/roster_menus.h"
#include "contacts/roster_window.h"
#include "conversations/chat_form.h"
#include "core/event_names.h"
#include "core/jabber_chat.h"
#include "core/jabber_session.h"
#include "core/xml_tag_parser.h"
#include "plugins/vexa_chat.h"
#include "shell/client_fixture.h"
#include "shell/main_form.h"
#include "shell/program/chat_part.h"
#include "shell/program/program_main_window.h"
#include "support/gui_application.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Gives the action texts in menu order. A submenu counts by its title alone, without the entries
// inside it.
QStringList Captions(const QMenu& menu)
{
    QStringList captions;
    for (const QAction* action : menu.actions())
        captions.append(action->text());
    return captions;
}

// Leaves every test at the point where the session runs and the window and contact list exist, but
// StartAfterShow has not been called. A test that needs plug-ins calls it itself, which lets the
// first test look at the state before and after.
class PluginsPartTest : public test::ClientFixture {
protected:
    void SetUp() override
    {
        // Widgets need a QApplication and Qt allows one application object per process, so this
        // comes before the rest of the set-up.
        test::EnsureGuiApplication();
        LoadLanguageStrings(QString(), 936);
        ClientFixture::SetUp();
        // QFile::copy does not create missing folders, so "Plugins" has to exist before the
        // libraries are copied into it.
        ASSERT_TRUE(QDir().mkpath(program.Path() + u"Plugins"_s));
        for (const QString& library :
            { QStringLiteral(RILO_SAMPLE_PLUGIN), QStringLiteral(RILO_PROBE_PLUGIN) })
            ASSERT_TRUE(QFile::copy(library, program.Path() + u"Plugins/"_s + QFileInfo(library).fileName()));
        MakeClient({ u"-j"_s, u"100001001@127.0.0.1"_s });
        // A failed assertion here skips the test body but not TearDown, which may then find window
        // and chats still null; resetting them is harmless.
        ASSERT_TRUE(client->StartClientSession());
        chats = std::make_unique<TChatPart>(context);
        window = std::make_unique<TProgramMainWindow>([](const QString&) {}, clock.Source());
        window->SetClient(*client);
        window->CreateMainWindow();
        window->CreateRosterWindow();
    }

    void TearDown() override
    {
        window.reset();
        chats.reset();
        // Objects given to deleteLater would otherwise wait for an event loop that does not run
        // here. Delivering their deletion now destroys them before the base class takes the
        // session down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ClientFixture::TearDown();
    }

    std::unique_ptr<TChatPart> chats;
    std::unique_ptr<TProgramMainWindow> window;
};

TEST_F(PluginsPartTest, StartAfterShowLoadsThePluginsIntoTheMenusAndCloseUnloadsThem)
{
    ASSERT_NE(window->Plugins(), nullptr);
    EXPECT_TRUE(window->Plugins()->Controller().LoadedPlugins().isEmpty());
    window->StartAfterShow();
    // Two libraries give three names, because RiloProbe holds two plug-ins. The comparison covers
    // the order of loading as well as the names.
    EXPECT_EQ(window->Plugins()->Controller().LoadedPlugins(),
        (QStringList { u"RiloProbe.Probe"_s, u"RiloProbe.FailingProbe"_s, u"RiloSample.SamplePlugin"_s }));
    // Only the last two captions are compared, so the menu's own entries may change freely: with
    // seven entries, mid(5) leaves the sixth and seventh.
    EXPECT_EQ(Captions(*window->Form()->MainMenu1).mid(Captions(*window->Form()->MainMenu1).size() - 2),
        (QStringList { u"探针"_s, u"示例插件"_s }));
    QMenu* contactMenu = window->Roster().Window()->Menus->popRoster;
    EXPECT_EQ(Captions(*contactMenu).last(), u"示例插件: 联系人"_s);

    // The probe's log, read through its library, which stays loaded.
    void* probe
        = dlopen(QFile::encodeName(QFileInfo(program.Path() + u"Plugins/RiloProbe.so"_s).canonicalFilePath()),
            RTLD_NOW | RTLD_LOCAL);
    // Opening a library that is already loaded gives a handle to the same instance and raises its
    // reference count. The log read here is therefore the one the plug-in writes, and it stays
    // readable after the window has closed.
    ASSERT_NE(probe, nullptr);
    const auto log = reinterpret_cast<const char16_t* (*)()>(dlsym(probe, "ProbeLog"));
    // Without this check, the "Shutdown" found after Close could have been written earlier.
    EXPECT_FALSE(QString::fromUtf16(log()).contains(u"Shutdown"_s));
    window->Close();
    EXPECT_TRUE(QString::fromUtf16(log()).startsWith(u"Startup\n"_s));
    // The line break in front makes "Shutdown" a whole line, and endsWith makes it the last one.
    EXPECT_TRUE(QString::fromUtf16(log()).endsWith(u"\nShutdown\n"_s))
        << QString::fromUtf16(log()).toStdString();
    dlclose(probe);
}

TEST_F(PluginsPartTest, TheActiveContactIsTheContactListsCurrentRow)
{
    TXMLTagParser parser;
    parser.ParseString(
        uR"(<iq type="result" id="r"><query xmlns="jabber:iq:roster">)"
        uR"(<item jid="bob@127.0.0.1" name="Bob" subscription="both"><group>Friends</group></item>)"
        uR"(</query></iq>)"_s,
        QString());
    const std::unique_ptr<TXMLTag> result = parser.PopTag();
    // The answer is handed straight to the callback, so no server takes part. The pointer only
    // lends the tag, which result frees at the end of the test.
    client->Session()->Roster().FetchCallback(EventXml, result.get());
    TfrmRosterWindow& list = *window->Roster().Window();
    for (int row = 0; row < list.Model().Count(); ++row)
        if (list.Model().Row(row).Jid == u"bob@127.0.0.1"_s)
            list.LvUsers->selectionModel()->setCurrentIndex(
                list.Model().index(row), QItemSelectionModel::ClearAndSelect);
    // The text is returned through the argument and the outcome as a status, so the status is
    // asserted before the text is read.
    VexaText jid;
    ASSERT_EQ(window->Plugins()->Controller().getActiveContact(&jid), kOk);
    EXPECT_EQ(FromVexa(jid), u"bob@127.0.0.1"_s);
}

TEST_F(PluginsPartTest, ChatWindowsGetTheSamplesChatPlugin)
{
    // The plug-ins must be loaded before the chat window opens, or none would be there to join the
    // new chat.
    window->StartAfterShow();
    TfrmChat* chat = chats->OpenChatWindow(u"bob@127.0.0.1"_s, QString(), false, QString());
    ASSERT_NE(chat, nullptr);
    // The cast gives null both for a missing chat object and for one of another type, so the
    // assertion below covers both.
    auto* object = dynamic_cast<TVexaChatObject*>(chat->Controller()->ChatObject());
    ASSERT_NE(object, nullptr);
    // The probe's own NewChat registers nothing.
    EXPECT_EQ(object->PluginCount(), 1);
}

} // namespace
} // namespace rilo
