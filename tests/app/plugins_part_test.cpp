// The plug-ins in the program's main window: the sample plug-in of the program folder's
// "Plugins" is loaded when the window asks for the login, its items join the main menu and
// the contact list's menu and click through, tracked window messages reach a plug-in's path,
// chat windows get its chat plug-in, and the close step unloads it while the session lives.

#include "app/chat_part.h"
#include "app/program_main_window.h"
#include "contacts/roster_menus.h"
#include "contacts/roster_window.h"
#include "conversations/chat_form.h"
#include "core/event_names.h"
#include "core/jabber_chat.h"
#include "core/jabber_session.h"
#include "core/xml_tag_parser.h"
#include "plugins/vexa_chat.h"
#include "program_window_fixture.h"
#include "shell/main_window/main_form.h"
#include "shell/startup/client_fixture.h"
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

QStringList Captions(const QMenu& menu)
{
    QStringList captions;
    for (const QAction* action : menu.actions())
        captions.append(action->text());
    return captions;
}

// The probe library as the controller loaded it: its log and what its last Shutdown read.
class ProbeLibrary {
public:
    explicit ProbeLibrary(const QString& path)
        : library_(dlopen(QFile::encodeName(QFileInfo(path).canonicalFilePath()), RTLD_NOW | RTLD_LOCAL))
    {
    }
    ~ProbeLibrary()
    {
        if (library_)
            dlclose(library_);
    }
    bool Loaded() const { return library_ != nullptr; }
    QString Log() const { return Text("ProbeLog"); }
    QString ShutdownUser() const { return Text("ProbeShutdownUser"); }
    // A probe plug-in object of its own, not started.
    TComPtr<IVEXAPlugin> NewProbe() const
    {
        static constexpr TGuid kProbe
            = { 0x1B2C3D4E, 0x5F60, 0x4172, { 0x83, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9, 0xF0 } };
        const auto create = reinterpret_cast<TResult (*)(const TGuid*, const TGuid*, void**)>(
            dlsym(library_, "RiloCreateObject"));
        TComPtr<IVEXAPlugin> plugin;
        if (create)
            create(&kProbe, &IVEXAPlugin::kIid, plugin.Out());
        return plugin;
    }

private:
    QString Text(const char* name) const
    {
        const auto text = reinterpret_cast<const char16_t* (*)()>(dlsym(library_, name));
        return text ? QString::fromUtf16(text()) : QString();
    }

    void* library_;
};

class PluginsPartTest : public test::ClientFixture {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        LoadLanguageStrings(QString(), 936);
        ClientFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(program.Path() + u"Plugins"_s));
        for (const QString& library :
            { QStringLiteral(RILO_SAMPLE_PLUGIN), QStringLiteral(RILO_PROBE_PLUGIN) })
            ASSERT_TRUE(QFile::copy(library, program.Path() + u"Plugins/"_s + QFileInfo(library).fileName()));
        MakeClient({ u"-j"_s, u"100001001@127.0.0.1"_s });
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
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ClientFixture::TearDown();
    }

    QString ProbePath() const { return program.Path() + u"Plugins/RiloProbe.so"_s; }

    std::unique_ptr<TChatPart> chats;
    std::unique_ptr<TProgramMainWindow> window;
};

TEST_F(PluginsPartTest, StartAfterShowLoadsThePluginsIntoTheMenusAndCloseUnloadsThem)
{
    ASSERT_NE(window->Plugins(), nullptr);
    EXPECT_TRUE(window->Plugins()->Controller().LoadedPlugins().isEmpty());
    window->StartAfterShow();
    EXPECT_EQ(window->Plugins()->Controller().LoadedPlugins(),
        (QStringList { u"RiloProbe.Probe"_s, u"RiloProbe.FailingProbe"_s, u"RiloSample.SamplePlugin"_s }));
    EXPECT_EQ(Captions(*window->Form()->MainMenu1).mid(Captions(*window->Form()->MainMenu1).size() - 2),
        (QStringList { u"探针"_s, u"示例插件"_s }));
    QMenu* contactMenu = window->Roster().Window()->Menus->popRoster;
    EXPECT_EQ(Captions(*contactMenu).last(), u"示例插件: 联系人"_s);

    // The probe's log, read through its library, which stays loaded.
    void* probe
        = dlopen(QFile::encodeName(QFileInfo(program.Path() + u"Plugins/RiloProbe.so"_s).canonicalFilePath()),
            RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(probe, nullptr);
    const auto log = reinterpret_cast<const char16_t* (*)()>(dlsym(probe, "ProbeLog"));
    EXPECT_FALSE(QString::fromUtf16(log()).contains(u"Shutdown"_s));
    window->Close();
    EXPECT_TRUE(QString::fromUtf16(log()).startsWith(u"Startup\n"_s));
    EXPECT_TRUE(QString::fromUtf16(log()).endsWith(u"\nShutdown\n"_s))
        << QString::fromUtf16(log()).toStdString();
    dlclose(probe);
}

TEST_F(PluginsPartTest, TheActiveContactIsTheContactListsCurrentRow)
{
    test::LoadRosterWithBob(*client->Session());
    TfrmRosterWindow& list = *window->Roster().Window();
    for (int row = 0; row < list.Model().Count(); ++row)
        if (list.Model().Row(row).Jid == u"bob@127.0.0.1"_s)
            list.LvUsers->selectionModel()->setCurrentIndex(
                list.Model().index(row), QItemSelectionModel::ClearAndSelect);
    VexaText jid;
    ASSERT_EQ(window->Plugins()->Controller().getActiveContact(&jid), kOk);
    EXPECT_EQ(FromVexa(jid), u"bob@127.0.0.1"_s);
}

TEST_F(PluginsPartTest, ChatWindowsGetTheSamplesChatPlugin)
{
    window->StartAfterShow();
    TfrmChat* chat = chats->OpenChatWindow(u"bob@127.0.0.1"_s, QString(), false, QString());
    ASSERT_NE(chat, nullptr);
    auto* object = dynamic_cast<TVexaChatObject*>(chat->Controller()->ChatObject());
    ASSERT_NE(object, nullptr);
    // The probe's own NewChat registers nothing.
    EXPECT_EQ(object->PluginCount(), 1);
}

TEST_F(PluginsPartTest, PluginMenuItemsEndTheMainMenuAndClickThroughToThePlugins)
{
    window->StartAfterShow();
    QMenu& menu = *window->Form()->MainMenu1;
    const QList<QAction*> items = menu.actions();
    ASSERT_GE(items.size(), 2);
    // After the form's own items, in load order.
    EXPECT_EQ(items[items.size() - 3]->objectName(), u"ShowXML1"_s);
    QAction* probeItem = items[items.size() - 2];
    EXPECT_EQ(probeItem->text(), u"探针"_s);
    EXPECT_EQ(probeItem->objectName(), u"plugin_0"_s);
    EXPECT_EQ(items.last()->objectName(), u"plugin_1"_s);

    ProbeLibrary probe(ProbePath());
    ASSERT_TRUE(probe.Loaded());
    probeItem->trigger();
    // Every loaded plug-in hears the click with the item's id.
    EXPECT_TRUE(probe.Log().contains(u"\nMenuClick plugin_0\n"_s)) << probe.Log().toStdString();
    EXPECT_TRUE(probe.Log().contains(u"\nfailing MenuClick plugin_0\n"_s)) << probe.Log().toStdString();
}

TEST_F(PluginsPartTest, TrackedWindowMessagesReachAPluginsPath)
{
    window->StartAfterShow();
    ProbeLibrary probe(ProbePath());
    ASSERT_TRUE(probe.Loaded());
    TComPtr<IVEXAPlugin> listener = probe.NewProbe();
    ASSERT_TRUE(listener);
    TVexaController& controller = window->Plugins()->Controller();
    int32_t id = -1;
    ASSERT_EQ(controller.RegisterCallback(u"/windows/msg", listener.Get(), &id), kOk);
    // trackWindowsMsg [59], late-bound as a plug-in calls it.
    TVariant message;
    message.Kind = TVariantKind::Int;
    message.Int = 33001;
    TVariant none;
    ASSERT_EQ(controller.Invoke(59, kDispatchMethod, &message, 1, &none), kOk);

    // An untracked message first: messages reach the window in order.
    window->PostToSelf(33000);
    window->PostToSelf(33001);
    ASSERT_TRUE(test::PumpUntil([&] { return probe.Log().contains(u"Process /windows/msg"_s); }))
        << probe.Log().toStdString();
    const QStringList lines = probe.Log().split(u'\n').filter(u"Process /windows/msg"_s);
    ASSERT_EQ(lines.size(), 1) << probe.Log().toStdString();
    EXPECT_TRUE(lines[0].contains(u"msg=\"33001\""_s)) << lines[0].toStdString();
    EXPECT_EQ(controller.UnRegisterCallback(id), kOk);
}

TEST_F(PluginsPartTest, TheCloseStepShutsThePluginsDownWhileTheSessionLives)
{
    window->StartAfterShow();
    ProbeLibrary probe(ProbePath());
    ASSERT_TRUE(probe.Loaded());
    window->ShowMainWindow();
    window->Quit();
    EXPECT_EQ(client->Session(), nullptr);
    EXPECT_TRUE(probe.Log().endsWith(u"\nShutdown\n"_s)) << probe.Log().toStdString();
    // The probe's Shutdown still read the account through the controller.
    EXPECT_EQ(probe.ShutdownUser(), u"100001001"_s);
    // The session is gone: an object a plug-in kept answers with a failure.
    ASSERT_NE(window->Plugins(), nullptr);
    VexaText user;
    EXPECT_NE(window->Plugins()->Controller().get_Username(&user), kOk);
}

} // namespace
} // namespace rilo
