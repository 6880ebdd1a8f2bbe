// The plug-in controller with real plug-in libraries (the sample and the probe) in the
// program folder's "Plugins": loading through the scan, the "plugin_selected" rules, packet
// paths, menus, registrations, late-bound calls and unloading.

#include "plugins/plugin_fixture.h"

#include "core/jabber_own_presence.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/responders.h"
#include "plugins/handle_table.h"
#include "platform/registry_store.h"
#include "support/log_capture.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <functional>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

class VexaControllerTest : public test::PluginFixture {
protected:
    // The probe's classes that fail, as the scan finds them after the good one.
    const QStringList probeFailureToasts { u"插件无法初始化. (RiloProbe.FailingProbe)"_s,
        u"无法初始化RiloProbe.FailingProbe"_s, u"不支持的插件类型. (RiloProbe.NotAPlugin)"_s,
        u"无法初始化RiloProbe.NotAPlugin"_s };

    // Installs the probe and loads the plug-ins; the probe's log starts empty.
    void LoadProbe()
    {
        Install(QStringLiteral(RILO_PROBE_PLUGIN));
        controller->LoadPlugins();
        ASSERT_TRUE(controller->LoadedPlugins().contains(u"RiloProbe.Probe"_s))
            << host->toasts.join(u'\n').toStdString();
    }

    // The probe's member throws from now on ("" for none).
    void ProbeThrowIn(const char* member)
    {
        reinterpret_cast<void (*)(const char*)>(dlsym(Probe(), "ProbeThrowIn"))(member);
    }

    QStringList Texts(const QMenu& menu)
    {
        QStringList texts;
        for (const QAction* action : menu.actions())
            texts.append(action->objectName() + u' ' + action->text());
        return texts;
    }
};

TEST_F(VexaControllerTest, ScanRegistersAndStartsThePluginsOfThePluginFolder)
{
    Install(QStringLiteral(RILO_SAMPLE_PLUGIN));
    Install(QStringLiteral(RILO_PROBE_PLUGIN));
    controller->LoadPlugins();

    // A class that fails to start stays listed, as loaded plug-ins are.
    EXPECT_EQ(controller->LoadedPlugins(),
        (QStringList { u"RiloProbe.Probe"_s, u"RiloProbe.FailingProbe"_s, u"RiloSample.SamplePlugin"_s }));
    EXPECT_EQ(host->toasts, probeFailureToasts);
    // Each registered with its library's absolute path in the plug-in folder.
    const auto registration = FindPluginRegistration(u"RiloSample.SamplePlugin"_s);
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->Library, QFileInfo(pluginFolder + u"/RiloSample.so"_s).canonicalFilePath());
    // The probe's start: its path by slot, its menu item late-bound; the sample's two items.
    EXPECT_EQ(ProbeLog().mid(0, 3),
        (QStringList { u"Startup"_s, u"RegisterCallback %1"_s.arg(ProbeLog()[1].section(u' ', 1)),
            u"addPluginMenu plugin_0"_s }));
    EXPECT_EQ(Texts(host->mainMenu), (QStringList { u"plugin_0 探针"_s, u"plugin_1 示例插件"_s }));
    EXPECT_EQ(Texts(host->contactMenu), (QStringList { u"ct_menu_0 示例插件: 联系人"_s }));
    EXPECT_EQ(controller->ProxyCount(), 2);
}

TEST_F(VexaControllerTest, LibrariesOutsideThePluginFolderAreNeitherScannedNorLoaded)
{
    // The program folder itself and a library named by an absolute path elsewhere.
    const QString outside = Install(QStringLiteral(RILO_PROBE_PLUGIN), dir.path());
    QStringList found;
    controller->ScanPluginLibrary(outside, found);
    EXPECT_TRUE(controller->ScanPluginLibraries().isEmpty());
    EXPECT_TRUE(found.isEmpty());
    EXPECT_FALSE(FindPluginRegistration(u"RiloProbe.Probe"_s));

    // A registration that points outside is refused when loading.
    TRegistryStore store;
    store.WriteString(TRegistryRoot::CurrentUser, u"Software\\Classes\\RiloProbe.Probe\\CLSID"_s, QString(),
        u"{1B2C3D4E-5F60-4172-8394-A5B6C7D8E9F0}"_s);
    store.WriteString(TRegistryRoot::CurrentUser,
        u"Software\\Classes\\CLSID\\{1B2C3D4E-5F60-4172-8394-A5B6C7D8E9F0}\\InprocServer32"_s, QString(),
        outside);
    EXPECT_FALSE(controller->LoadPlugin(u"RiloProbe.Probe"_s));
    EXPECT_EQ(host->toasts, QStringList { u"插件不能创建. (RiloProbe.Probe)"_s });
    EXPECT_TRUE(controller->LoadedPlugins().isEmpty());
}

TEST_F(VexaControllerTest, SelectedPluginsThatFailAskWhetherToDropThem)
{
    Install(QStringLiteral(RILO_PROBE_PLUGIN));
    controller->ScanPluginLibraries();
    struct Case {
        bool answer;
        QStringList kept;
    };
    for (const Case& c : { Case { false, { u"Missing.Plugin"_s, u"RiloProbe.Probe"_s } },
             Case { true, { u"RiloProbe.Probe"_s } } }) {
        SCOPED_TRACE(c.answer);
        // A new start of the program: a new controller.
        controller->UnloadPlugins();
        controller->Release();
        controller = new TVexaController(link, *host, pluginFolder);
        ResetProbe();
        session->Prefs().SetStringList(u"plugin_selected"_s, { u"Missing.Plugin"_s, u"RiloProbe.Probe"_s });
        host->answer = c.answer;
        host->toasts.clear();
        host->questions.clear();
        controller->LoadPlugins();
        QStringList selected;
        session->Prefs().GetStringList(u"plugin_selected"_s, selected);
        EXPECT_EQ(selected, c.kept);
        EXPECT_EQ(host->questions, QStringList { u"确认: 下次启动时不再启动该插件?"_s });
        // The selected probe is also found by the scan: started once, no failure toast for it.
        EXPECT_EQ(host->toasts, QStringList { u"插件不能创建. (Missing.Plugin)"_s } + probeFailureToasts);
        EXPECT_EQ(ProbeLog().filter(u"RegisterCallback"_s).size(), 1);
    }
}

TEST_F(VexaControllerTest, ADroppedPluginThatCannotBeStoredIsDroppedForTheRun)
{
    Install(QStringLiteral(RILO_PROBE_PLUGIN));
    controller->ScanPluginLibraries();
    session->Prefs().SetStringList(u"plugin_selected"_s, { u"Missing.Plugin"_s, u"RiloProbe.Probe"_s });
    ASSERT_TRUE(test::BlockFileWrites(session->Prefs().FileName()));
    test::LogCapture log;
    host->answer = true;

    EXPECT_NO_THROW(controller->LoadPlugins());

    QStringList selected;
    session->Prefs().GetStringList(u"plugin_selected"_s, selected);
    EXPECT_EQ(selected, QStringList { u"RiloProbe.Probe"_s });
    EXPECT_TRUE(log.Contains(u"preferences not saved"_s));
    // The start went on to the plug-ins the scan finds.
    EXPECT_EQ(ProbeLog().filter(u"RegisterCallback"_s).size(), 1);
}

TEST_F(VexaControllerTest, PacketPathsHandThePluginEachMatchingPacketUntilUnregistered)
{
    LoadProbe();
    const int id = ProbeLog()[1].section(u' ', 1).toInt();
    ResetProbe();
    const QString message = u"<message from=\"bob@example.net/pc\" type=\"chat\"><body>hi</body></message>"_s;
    Receive(message);
    Receive(u"<presence from=\"bob@example.net/pc\"/>"_s);
    ASSERT_EQ(ProbeLog().size(), 1);
    EXPECT_TRUE(ProbeLog()[0].startsWith(u"Process /packet/message xml <message"_s))
        << ProbeLog()[0].toStdString();
    EXPECT_TRUE(ProbeLog()[0].contains(u"<body>hi</body>"_s));

    EXPECT_EQ(controller->UnRegisterCallback(id), kOk);
    EXPECT_EQ(controller->UnRegisterCallback(id), kOk);
    Receive(message);
    EXPECT_EQ(ProbeLog().size(), 1);
}

TEST_F(VexaControllerTest, APluginFailureIsReportedWithItsNameAndTheOthersAreStillCalled)
{
    Install(QStringLiteral(RILO_SAMPLE_PLUGIN));
    LoadProbe();
    ResetProbe(true);
    failures.clear();
    Receive(u"<message from=\"bob@example.net/pc\"><body>x</body></message>"_s);
    EXPECT_EQ(failures, QStringList { u"RiloProbe.Probe Process"_s });
    // The menu click reaches every plug-in after the failing one's failure.
    QAction* item = controller->MainMenuItem(u"plugin_0"_s);
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_TRUE(ProbeLog().contains(u"MenuClick plugin_0"_s));
}

// A plug-in may drop its own path while it handles a packet and then fail: the failure is still
// reported by the plug-in's name (under the sanitizers a read of the freed path would abort).
TEST_F(VexaControllerTest, APluginThatDropsItsPathInsideProcessAndFailsIsReportedByName)
{
    LoadProbe();
    const QString message = u"<message from=\"bob@example.net/pc\"><body>x</body></message>"_s;
    for (const char* thrownIn : { "", "Process" }) {
        SCOPED_TRACE(thrownIn);
        // Registered again by a new start of the probe.
        controller->UnloadPlugins();
        ASSERT_TRUE(controller->LoadPlugin(u"RiloProbe.Probe"_s));
        ASSERT_EQ(controller->ProxyCount(), 1);
        ResetProbe(true);
        ProbeThrowIn(thrownIn);
        reinterpret_cast<void (*)(bool)>(dlsym(Probe(), "ProbeUnregisterInProcess"))(true);
        failures.clear();
        Receive(message);
        EXPECT_EQ(failures, QStringList { u"RiloProbe.Probe Process"_s });
        EXPECT_EQ(controller->ProxyCount(), 0);
        Receive(message);
        EXPECT_EQ(ProbeLog().size(), 1);
    }
}

TEST_F(VexaControllerTest, MenuIdsOnlyGrowAndClicksReachThePluginsWithTheirId)
{
    LoadProbe();
    ResetProbe();
    VexaText first, second, third;
    ASSERT_EQ(controller->addPluginMenu(u"A", &first), kOk);
    ASSERT_EQ(controller->addPluginMenu(u"B", &second), kOk);
    EXPECT_EQ(FromVexa(first), u"plugin_1"_s);
    EXPECT_EQ(FromVexa(second), u"plugin_2"_s);
    EXPECT_EQ(controller->removePluginMenu(first), kOk);
    ASSERT_EQ(controller->addPluginMenu(u"C", &third), kOk);
    // After a removal the next id is new, so a click never reaches another item's owner.
    EXPECT_EQ(FromVexa(third), u"plugin_3"_s);
    EXPECT_EQ(Texts(host->mainMenu), (QStringList { u"plugin_0 探针"_s, u"plugin_2 B"_s, u"plugin_3 C"_s }));

    host->mainMenu.actions()[1]->trigger();
    VexaText contact;
    ASSERT_EQ(controller->addContactMenu(u"D", &contact), kOk);
    EXPECT_EQ(FromVexa(contact), u"ct_menu_0"_s);
    controller->ContactMenuItem(u"ct_menu_0"_s)->trigger();
    // Every loaded plug-in hears the click, the one whose start failed too.
    EXPECT_EQ(ProbeLog(),
        (QStringList { u"MenuClick plugin_2"_s, u"failing MenuClick plugin_2"_s, u"MenuClick ct_menu_0"_s,
            u"failing MenuClick ct_menu_0"_s }));
    // An item the controller did not make does nothing.
    QAction stranger;
    controller->PluginMenuClick(&stranger);
    EXPECT_EQ(ProbeLog().size(), 4);

    VexaText message;
    ASSERT_EQ(controller->addMessageMenu(u"E", &message), kOk);
    EXPECT_EQ(FromVexa(message), u"msg_menu_0"_s);
}

TEST_F(VexaControllerTest, UnloadingFreesThePathsAndShutsThePluginsDownFromTheLast)
{
    Install(QStringLiteral(RILO_SAMPLE_PLUGIN));
    LoadProbe();
    ResetProbe();
    controller->UnloadPlugins();
    EXPECT_EQ(controller->ProxyCount(), 0);
    EXPECT_TRUE(controller->LoadedPlugins().isEmpty());
    // The sample went first and took its items; the probe's stay with the menu.
    EXPECT_EQ(Texts(host->mainMenu), QStringList { u"plugin_0 探针"_s });
    EXPECT_TRUE(host->contactMenu.actions().isEmpty());
    const QStringList shutdowns { u"failing Shutdown"_s, u"Shutdown"_s };
    EXPECT_EQ(ProbeLog(), shutdowns);
    Receive(u"<message from=\"bob@example.net/pc\"><body>x</body></message>"_s);
    EXPECT_EQ(ProbeLog(), shutdowns);
}

// A plug-in's exception stays at the call into it: reported naming the plug-in, and the other
// plug-ins are still called.
TEST_F(VexaControllerTest, APluginThatThrowsIsReportedByNameAndTheOthersGoOn)
{
    LoadProbe();
    const struct {
        const char* member;
        std::function<void()> call;
        QStringList log;
    } rows[] = {
        { "Process",
            [this] { Receive(u"<message from=\"bob@example.net/pc\"><body>x</body></message>"_s); },
            {} },
        { "MenuClick", [this] { controller->MainMenuItem(u"plugin_0"_s)->trigger(); },
            { u"MenuClick plugin_0"_s, u"failing MenuClick plugin_0"_s } },
        { "Shutdown", [this] { controller->UnloadPlugins(); }, { u"failing Shutdown"_s, u"Shutdown"_s } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.member);
        ResetProbe();
        ProbeThrowIn(row.member);
        failures.clear();
        row.call();
        EXPECT_TRUE(failures.contains(u"RiloProbe.Probe "_s + QString::fromLatin1(row.member)))
            << failures.join(u", "_s).toStdString();
        if (!row.log.isEmpty()) {
            EXPECT_EQ(ProbeLog(), row.log);
        }
    }
    EXPECT_TRUE(controller->LoadedPlugins().isEmpty());

    // A start that throws is a start that failed: toasted, and the scan goes on to the others.
    Install(QStringLiteral(RILO_SAMPLE_PLUGIN));
    ResetProbe();
    ProbeThrowIn("Startup");
    failures.clear();
    host->toasts.clear();
    controller->LoadPlugins();
    EXPECT_TRUE(failures.contains(u"RiloProbe.Probe Startup"_s)) << failures.join(u", "_s).toStdString();
    EXPECT_TRUE(host->toasts.contains(u"无法初始化RiloProbe.Probe"_s)) << host->toasts.join(u'\n').toStdString();
    EXPECT_TRUE(controller->LoadedPlugins().contains(u"RiloSample.SamplePlugin"_s));
}

// A plug-in that keeps the controller after the plug-ins are unloaded reaches nothing of the
// freed main window: its calls fail (under the sanitizers a use of the freed host would abort),
// whether the program took the host from the link before the windows went or not.
TEST_F(VexaControllerTest, AControllerKeptAfterUnloadingFailsItsCallsSafely)
{
    Install(QStringLiteral(RILO_PROBE_PLUGIN));
    for (const bool programLetsGo : { true, false }) {
        SCOPED_TRACE(programLetsGo);
        // A new start of the program: a new host and controller.
        if (!controller) {
            host = std::make_unique<test::RecordingVexaHost>();
            link->Session = session.get();
            controller = new TVexaController(link, *host, pluginFolder);
        }
        controller->LoadPlugins();
        ASSERT_TRUE(controller->LoadedPlugins().contains(u"RiloProbe.Probe"_s));
        ResetProbe();
        reinterpret_cast<void (*)(bool)>(dlsym(Probe(), "ProbeKeepController"))(true);
        controller->UnloadPlugins();
        link->Session = nullptr;
        if (programLetsGo)
            link->Host = nullptr;
        host.reset();
        // The plug-in holds the last reference from now on.
        controller->Release();
        controller = nullptr;
        QWidget own;
        const int32_t handle = THandleTable::Instance().IdOf(&own, false);
        const auto call
            = reinterpret_cast<const char16_t* (*)(int32_t)>(dlsym(Probe(), "ProbeCallKeptController"));
        EXPECT_EQ(
            QString::fromUtf16(call(handle)).split(u'\n', Qt::SkipEmptyParts), QStringList(6, u"failed"_s));
    }
}

// A plug-in may dock a window of its own, never one of the client's (a chat window, its input)
// nor a control inside another window.
TEST_F(VexaControllerTest, CreateDockableWindowDocksOnlyThePluginsOwnWindow)
{
    QWidget pluginWindow;
    QWidget clientWindow;
    auto* clientInput = new QWidget(&clientWindow);
    auto* insidePluginWindow = new QWidget(&pluginWindow);
    THandleTable& handles = THandleTable::Instance();
    const struct {
        const char* what;
        int32_t handle;
        bool docks;
    } rows[] = {
        { "the plug-in's window", handles.IdOf(&pluginWindow, false), true },
        { "a client window", handles.IdOf(&clientWindow), false },
        { "the client's chat input", handles.IdOf(clientInput), false },
        { "a client control named as the plug-in's", handles.IdOf(clientInput, false), false },
        { "a control inside a window", handles.IdOf(insidePluginWindow, false), false },
    };
    for (const auto& row : rows) {
        host->docked.clear();
        EXPECT_EQ(controller->CreateDockableWindow(row.handle, u""), row.docks ? kOk : kInvalidArg) << row.what;
        EXPECT_EQ(host->docked.size(), row.docks ? 1 : 0) << row.what;
    }
}

// A plug-in names a window it made by its native id and docks it; a control inside it, and a
// window of the client's handed to it, are refused.
TEST_F(VexaControllerTest, APluginDocksTheWindowItMadeByItsNativeId)
{
    LoadProbe();
    QWidget chatWindow;
    auto* chatInput = new QWidget(&chatWindow);
    const struct {
        const char* what;
        QWidget* client;
    } rows[] = { { "a client window", &chatWindow }, { "the client's chat input", chatInput } };
    const auto dock = reinterpret_cast<const char16_t* (*)(int32_t, int64_t*)>(dlsym(Probe(), "ProbeDockOwnWindow"));
    ASSERT_NE(dock, nullptr);
    for (const auto& row : rows) {
        host->docked.clear();
        int64_t window = 0;
        const QString results = QString::fromUtf16(dock(THandleTable::Instance().IdOf(row.client), &window));
        EXPECT_EQ(results.split(u'\n', Qt::SkipEmptyParts), (QStringList { u"ok"_s, u"failed"_s, u"failed"_s }))
            << row.what;
        ASSERT_EQ(host->docked.size(), 1) << row.what;
        EXPECT_NE(window, 0);
        EXPECT_EQ(static_cast<int64_t>(host->docked.front()->internalWinId()), window) << row.what;
    }
    // Nor the client window by its native id, once it has one.
    chatWindow.winId();
    host->docked.clear();
    EXPECT_EQ(controller->CreateDockableWindow(static_cast<int32_t>(chatWindow.internalWinId()), u""), kInvalidArg);
    EXPECT_TRUE(host->docked.empty());
}

TEST_F(VexaControllerTest, LateBoundCallsFollowTheTypeLibrary)
{
    session->Prefs().SetInt(u"probe_int"_s, 41);
    TVariant key;
    key.Kind = TVariantKind::Text;
    key.Text = u"probe_int";
    TVariant result;
    // getPrefAsInt [35] (Key) -> Value
    ASSERT_EQ(controller->Invoke(35, kDispatchMethod, &key, 1, &result), kOk);
    EXPECT_EQ(result.Kind, TVariantKind::Int);
    EXPECT_EQ(result.Int, 41);

    // setPrefAsBool [39] (Key, Value): an automation boolean.
    TVariant args[2];
    args[0].Kind = TVariantKind::Text;
    args[0].Text = u"probe_bool";
    args[1].Kind = TVariantKind::Bool;
    args[1].Bool = VexaTrue;
    ASSERT_EQ(controller->Invoke(39, kDispatchMethod, args, 2, nullptr), kOk);
    EXPECT_TRUE(session->Prefs().GetBool(u"probe_bool"_s));
    // getPrefAsBool [36] hands it back as -1.
    key.Text = u"probe_bool";
    ASSERT_EQ(controller->Invoke(36, kDispatchMethod, &key, 1, &result), kOk);
    EXPECT_EQ(result.Kind, TVariantKind::Bool);
    EXPECT_EQ(result.Bool, VexaTrue);

    // Connected [1] is a property: the get flag reaches it, the method flag does not.
    ASSERT_EQ(controller->Invoke(1, kDispatchPropertyGet, nullptr, 0, &result), kOk);
    EXPECT_EQ(result.Bool, VexaTrue);
    EXPECT_EQ(controller->Invoke(1, kDispatchMethod, nullptr, 0, &result), kMemberNotFound);

    struct Case {
        int dispId;
        int count;
        TResult expected;
    };
    TVariant number;
    number.Kind = TVariantKind::Int;
    for (const Case& c : { Case { 35, 0, kBadParamCount }, Case { 35, 2, kBadParamCount },
             Case { 99, 0, kMemberNotFound }, Case { 34, 1, kTypeMismatch } }) {
        SCOPED_TRACE(c.dispId);
        TVariant wrong[2] { number, number };
        EXPECT_EQ(controller->Invoke(c.dispId, kDispatchMethod, wrong, c.count, &result), c.expected);
    }

    int32_t dispId = 0;
    ASSERT_EQ(controller->GetIDsOfNames(u"ADDPLUGINMENU", &dispId), kOk);
    EXPECT_EQ(dispId, 14);
    EXPECT_EQ(controller->GetIDsOfNames(u"noSuchMember", &dispId), kUnknownName);
}

TEST_F(VexaControllerTest, RegistrationsGoToTheRespondersAndTheOwnPresence)
{
    std::unique_ptr<TResponders> responders;
    host->responders = &CreateResponders(*session, responders);
    VexaText first, second, feature, item;
    ASSERT_EQ(controller->registerBrowseNS(u"urn:a", &first), kOk);
    ASSERT_EQ(controller->registerBrowseNS(u"urn:b", &second), kOk);
    EXPECT_EQ(FromVexa(second), u"1"_s);
    ASSERT_EQ(controller->removeBrowseNS(first), kOk);
    ASSERT_EQ(controller->removeBrowseNS(u"nonsense"), kOk);
    EXPECT_EQ(responders->Browse().Extras().Items(), QStringList { u"urn:b"_s });
    ASSERT_EQ(controller->registerDiscoFeature(u"urn:f", &feature), kOk);
    EXPECT_EQ(responders->DiscoInfo().Extras().Items(), QStringList { u"urn:f"_s });
    ASSERT_EQ(controller->registerDiscoItem(u"svc.example.net", u"Svc", &item), kOk);
    ASSERT_EQ(responders->DiscoItems().Items().size(), 1u);
    EXPECT_EQ(responders->DiscoItems().Items()[0].second->Jid, u"svc.example.net"_s);
    ASSERT_EQ(controller->removeDiscoItem(item), kOk);
    EXPECT_TRUE(responders->DiscoItems().Items().empty());

    VexaText presence;
    ASSERT_EQ(controller->registerPresenceXML(u"<x xmlns=\"urn:p\"/>", &presence), kOk);
    EXPECT_EQ(FromVexa(presence), u"0"_s);
    sent.clear();
    ASSERT_EQ(controller->setPresence(u"away", u"out", 3), kOk);
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_TRUE(sent.last().contains(u"<x xmlns=\"urn:p\"/>"_s)) << sent.last().toStdString();
    ASSERT_EQ(controller->removePresenceXML(presence), kOk);
    EXPECT_TRUE(session->OwnPresence().ExtraPresenceXml().isEmpty());
    DestroyResponders(responders);
    host->responders = nullptr;
    // Without responders the registration fails, it does not throw.
    EXPECT_EQ(controller->registerBrowseNS(u"urn:c", &first), kFail);
}

TEST_F(VexaControllerTest, WindowOperationsGoToTheHost)
{
    host->selectedContacts = { u"bob@example.net/pc"_s, u"carol@example.net/home"_s };
    host->activeContact = u"bob@example.net/pc"_s;
    VexaText text;
    ASSERT_EQ(controller->getActiveContacts(VexaFalse, &text), kOk);
    EXPECT_EQ(FromVexa(text), u"bob@example.net/pc | carol@example.net/home"_s);
    ASSERT_EQ(controller->getActiveContact(&text), kOk);
    EXPECT_EQ(FromVexa(text), host->activeContact);
    EXPECT_EQ(controller->showLogin(), kOk);
    EXPECT_EQ(controller->showPrefs(), kOk);
    EXPECT_EQ(controller->showDebug(), kOk);
    EXPECT_EQ(controller->startBrowser(u"example.net"), kOk);
    EXPECT_EQ(controller->trackWindowsMsg(1234), kOk);
    EXPECT_EQ(controller->StartChat(u"bob@example.net", u"pc", u"Bob"), kOk);
    for (TResult nothing : { controller->startRoom(u"r", u"n", u"p"), controller->startSearch(u"s"),
             controller->GetProfile(u"bob@example.net") })
        EXPECT_EQ(nothing, kOk);
    EXPECT_EQ(host->calls,
        (QStringList { u"PostLogin"_s, u"ShowOptions"_s, u"ShowDebugForm"_s,
            u"ShowBrowseWindow example.net"_s, u"TrackWindowsMsg 1234"_s,
            u"OpenChatWindow bob@example.net pc Bob"_s }));
    // Window handles are ids of live objects: an unknown one is refused.
    EXPECT_EQ(controller->CreateDockableWindow(123456, u""), kInvalidArg);
    EXPECT_TRUE(host->docked.isEmpty());
}

TEST_F(VexaControllerTest, FindChatIsZeroForAChatWithoutWindow)
{
    Receive(u"<message from=\"bob@example.net/pc\" type=\"chat\" id=\"m1\"><body>queued</body></message>"_s);
    int32_t handle = -1;
    ASSERT_EQ(controller->findChat(u"bob@example.net", u"", &handle), kOk);
    EXPECT_EQ(handle, 0);
}

TEST_F(VexaControllerTest, WithoutASessionMethodsFailInsteadOfThrowing)
{
    link->Session = nullptr;
    VexaText text;
    VexaBool connected = VexaTrue;
    EXPECT_EQ(controller->get_Username(&text), kFail);
    EXPECT_EQ(controller->Send(u"<x/>"), kFail);
    EXPECT_EQ(controller->get_Connected(&connected), kOk);
    EXPECT_EQ(connected, VexaFalse);
}

} // namespace
} // namespace rilo

namespace rilo {
namespace {

// A plug-in's authenticator that logs its calls; its registration is supported.
class RecordingPluginAuth : public TVexaPluginObject<IVEXAAuth> {
public:
    explicit RecordingPluginAuth(QStringList& log, TResult result = kOk)
        : log_(log)
        , result_(result)
    {
    }
    TResult StartAuth() override { return Note(u"StartAuth"_s); }
    TResult CancelAuth() override { return Note(u"CancelAuth"_s); }
    TResult StartRegistration(VexaBool* RegSupported) override
    {
        *RegSupported = VexaTrue;
        return Note(u"StartRegistration"_s);
    }
    TResult CancelRegistration() override { return Note(u"CancelRegistration"_s); }

private:
    TResult Note(const QString& call)
    {
        log_.append(call);
        return result_;
    }
    QStringList& log_;
    TResult result_;
};

TEST_F(VexaControllerTest, APluginsAuthenticatorTakesTheSessionsFourOperations)
{
    QStringList log;
    auto* auth = new RecordingPluginAuth(log);
    ASSERT_EQ(controller->setPluginAuth(auth), kOk);
    auth->Release();
    TJabberAuth* agent = session->GetAuthAgent();
    ASSERT_NE(dynamic_cast<TQePluginAuth*>(agent), nullptr);
    agent->StartAuthentication();
    agent->CancelAuthentication();
    EXPECT_TRUE(agent->StartRegistration());
    agent->CancelRegistration();
    EXPECT_EQ(log,
        (QStringList { u"StartAuth"_s, u"CancelAuth"_s, u"StartRegistration"_s, u"CancelRegistration"_s }));

    // A failing result raises an error in the session's call.
    auto* failing = new RecordingPluginAuth(log, kFail);
    ASSERT_EQ(controller->setPluginAuth(failing), kOk);
    failing->Release();
    EXPECT_THROW(session->GetAuthAgent()->StartAuthentication(), std::runtime_error);
    EXPECT_EQ(failures.last(), u"authenticator StartAuth"_s);

    // setAuthJID and setAuthenticated reach the session.
    ASSERT_EQ(controller->setAuthJID(u"carol", u"example.org", u"desk"), kOk);
    EXPECT_EQ(session->GetFullJid(), u"carol@example.org/desk"_s);
}

} // namespace
} // namespace rilo

namespace rilo {
namespace {

TEST_F(VexaControllerTest, SessionMembersReadAndDriveTheSession)
{
    Receive(uR"(<iq type="set" id="push1"><query xmlns="jabber:iq:roster">
        <item jid="bob@example.net" subscription="both"/><item jid="carol@example.net" subscription="from"/>
        </query></iq>)"_s);
    const auto text = [](TResult (IVEXAController::*get)(VexaText*), IVEXAController& c) {
        VexaText value;
        EXPECT_EQ((c.*get)(&value), kOk);
        return FromVexa(value);
    };
    EXPECT_EQ(text(&IVEXAController::get_Username, *controller), u"alice"_s);
    EXPECT_EQ(text(&IVEXAController::get_Server, *controller), u"example.net"_s);
    EXPECT_EQ(text(&IVEXAController::get_resource, *controller), u"home"_s);
    EXPECT_FALSE(text(&IVEXAController::generateID, *controller).isEmpty());

    struct Case {
        const char16_t* jid;
        VexaBool inRoster;
        VexaBool subscribed;
    };
    for (const Case& c :
        { Case { u"bob@example.net", VexaTrue, VexaTrue }, Case { u"carol@example.net", VexaTrue, VexaFalse },
            Case { u"dave@example.net", VexaFalse, VexaFalse } }) {
        SCOPED_TRACE(FromVexa(c.jid).toStdString());
        VexaBool inRoster = 1, subscribed = 1;
        ASSERT_EQ(controller->isRosterJID(c.jid, &inRoster), kOk);
        ASSERT_EQ(controller->isSubscribed(c.jid, &subscribed), kOk);
        EXPECT_EQ(inRoster, c.inRoster);
        EXPECT_EQ(subscribed, c.subscribed);
    }

    ASSERT_EQ(controller->ChangePresence(u"dnd", u"忙碌", 4), kOk);
    int32_t priority = 0;
    ASSERT_EQ(controller->get_Priority(&priority), kOk);
    EXPECT_EQ(priority, 4);
    EXPECT_EQ(text(&IVEXAController::get_PresenceShow, *controller), u"dnd"_s);
    EXPECT_EQ(text(&IVEXAController::get_PresenceStatus, *controller), u"忙碌"_s);

    // The agents of a server the session does not know yet are asked for.
    sent.clear();
    ASSERT_EQ(controller->getAgentList(u"example.net"), kOk);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(u"jabber:iq:agents"_s)) << sent[0].toStdString();
    // Known ones are announced again as "/session/agents" from the server.
    QStringList announced;
    const TListenerHandle listener = session->Listen(u"/session/agents"_s,
        [&](const QString&, TXMLTag* tag) { announced.append(tag->GetAttr(u"from"_s)); });
    ASSERT_EQ(controller->getAgentList(u"example.net"), kOk);
    EXPECT_EQ(announced, QStringList { u"example.net"_s });
    VexaText service = u"x";
    ASSERT_EQ(controller->getAgentService(u"example.net", u"SMS", &service), kOk);
    EXPECT_TRUE(service.empty());

    // Raw XML goes to the stream unchanged.
    sent.clear();
    ASSERT_EQ(controller->Send(u"<presence type=\"probe\" to=\"bob@example.net\"/>"), kOk);
    EXPECT_EQ(sent, QStringList { u"<presence type=\"probe\" to=\"bob@example.net\"/>"_s });
}

} // namespace
} // namespace rilo
