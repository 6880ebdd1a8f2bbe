#pragma once

#include "core/session_context.h"
#include "platform/helper_process.h"
#include "platform/named_objects.h"
#include "shell/client_session.h"
#include "shell/shell_services.h"
#include "support/event_loop.h"
#include "support/manual_clock.h"
#include "support/test_folders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <unistd.h>

namespace rilo::test {

using namespace Qt::StringLiterals;

// A program folder of the test's own with the libraries the start-up checks for, linked from
// the build's program folder (the cipher library is any file: only its presence counts).
class ProgramFolder {
public:
    ProgramFolder()
    {
        EXPECT_TRUE(dir_.isValid());
        EXPECT_TRUE(QDir().mkpath(Path() + u"Rilo/Dlls"_s));
        for (const char* name : { "Sendrol.so", "Sendrol2.so", "RiloConfig.so" })
            Link(QStringLiteral(RILO_BUILT_PROGRAM_DIR "/Rilo/Dlls/") + QString::fromUtf8(name),
                u"Rilo/Dlls/"_s + QString::fromUtf8(name));
        QFile cipher(Path() + u"Rilo/Dlls/Vormac.so"_s);
        EXPECT_TRUE(cipher.open(QIODevice::WriteOnly));
    }

    // With a trailing "/".
    QString Path() const { return dir_.path() + u'/'; }
    // Links (or, across file systems, copies) a file into the folder.
    void Link(const QString& from, const QString& relative) const
    {
        const QString to = Path() + relative;
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
            EXPECT_TRUE(QFile::copy(from, to)) << from.toStdString();
        }
    }
    void Remove(const QString& relative) const { EXPECT_TRUE(QFile::remove(Path() + relative)); }

private:
    QTemporaryDir dir_;
};

// One recorder of everything the start-up, the main routine and the shut-down call through
// their seams, in order.
class StartupRecorder : public TClientObjectFactory,
                        public TStartupUi,
                        public TSessionUi,
                        public TClientWindows,
                        public TStartupActionTarget {
public:
    // An object of a later subsystem: its creation and its end are recorded, with what the
    // check sees of the rest at its end.
    class Object : public TClientObject {
    public:
        Object(StartupRecorder& recorder, QString name)
            : recorder_(recorder)
            , name_(std::move(name))
        {
            recorder_.calls.append(u"create "_s + name_);
        }
        ~Object() override
        {
            recorder_.calls.append(u"free "_s + name_);
            if (recorder_.onFree)
                recorder_.onFree(name_);
        }

    private:
        StartupRecorder& recorder_;
        QString name_;
    };

    std::unique_ptr<TClientObject> Make(const QString& name) { return std::make_unique<Object>(*this, name); }

    std::unique_ptr<TClientObject> CreateUDPController(int port) override
    {
        return Make(u"TVexaUDPController:"_s + QString::number(port));
    }
    std::unique_ptr<TClientObject> CreateFileServer(TJabberSession&) override
    {
        return Make(u"TVexaFileServer"_s);
    }
    std::unique_ptr<TClientObject> CreateGUIFactory(TJabberSession&) override
    {
        return Make(u"TGUIFactory"_s);
    }
    std::unique_ptr<TClientObject> CreateNotifyController(TJabberSession&) override
    {
        return Make(u"TNotifyController"_s);
    }
    std::unique_ptr<TClientObject> CreateSubController(TJabberSession&) override
    {
        return Make(u"TSubController"_s);
    }
    std::unique_ptr<TClientObject> CreateVexaController() override { return Make(u"TVexaController"_s); }
    std::unique_ptr<TClientObject> CreateVexaRoster() override { return Make(u"TVexaRoster"_s); }
    std::unique_ptr<TClientObject> CreateVexaPPDB() override { return Make(u"TVexaPPDB"_s); }

    void ShowErrorBox(const QString& text) override { boxes.append(text); }
    void UseLanguage(const QString& locale) override { calls.append(u"language "_s + locale); }
    void SetApplicationIcon(const QString& file) override
    {
        calls.append(u"icon "_s + QFileInfo(file).fileName());
    }

    void ShowRiser(const QString& text) override { toasts.append(text); }
    void PlayNotifySound(int kind) override { calls.append(u"sound "_s + QString::number(kind)); }

    void CreateMainWindow() override { calls.append(u"TfrmRiloMain"_s); }
    void CreateLoginingPanel() override { calls.append(u"TfrmLogining"_s); }
    void CreateVoipPanel() override
    {
        calls.append(u"TfrmVoip"_s);
        if (voipPanelFails)
            throw std::runtime_error("no panel");
    }
    void CreateRosterWindow() override { calls.append(u"TfrmRosterWindow"_s); }
    void CreateEmoticons() override { calls.append(u"TfrmEmoticons"_s); }
    void ShowRiserAction(const QString& text, const QString& data, const QString& actionName) override
    {
        toasts.append(actionName + u'|' + data + u'|' + text);
    }
    void StartAfterShow() override { calls.append(u"StartAfterShow"_s); }
    void DockToMainWindow() override { calls.append(u"DockToMainWindow"_s); }
    void ShowRosterWindow() override { calls.append(u"show TfrmRosterWindow"_s); }
    void ShowMainWindow() override { calls.append(u"show TfrmRiloMain"_s); }

    void OpenChatWindow(const QString& jid) override { calls.append(u"chat "_s + jid); }
    void ShowAddContactForm(const QString& jid) override { calls.append(u"subscribe "_s + jid); }
    void ShowProfile(const QString& jid) override { calls.append(u"vcard "_s + jid); }

    // The registration of a library: recorded by file name; the names in failing throw.
    void Register(const QString& path)
    {
        const QString name = QFileInfo(path).fileName();
        calls.append(u"register "_s + name);
        if (failingRegistrations.contains(name))
            throw std::runtime_error("cannot register");
    }

    // The recorded calls that begin with the prefix.
    QStringList Calls(const QString& prefix) const
    {
        QStringList found;
        for (const QString& call : calls) {
            if (call.startsWith(prefix))
                found.append(call);
        }
        return found;
    }

    QStringList calls;
    QStringList boxes;
    QStringList toasts;
    QStringList failingRegistrations;
    bool voipPanelFails = false;
    std::function<void(const QString& name)> onFree;
};

// A client session on a program folder of the test's own, its runtime and configuration
// folders too, with every seam recorded and simulated time.
class ClientFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        folders.emplace(program.Path());
        context.SetProgramFolder(program.Path());
        context.Ui = &recorder;
        context.Timers = clock.Source();
        context.Streams = [](int, const QString&) -> std::unique_ptr<TXMLStream> { return nullptr; };
        services.StartupUi = &recorder;
        services.Objects = &recorder;
        services.Register = [this](const QString& path) { recorder.Register(path); };
        services.StartProgram = [this](const QString& path) { recorder.calls.append(u"start "_s + path); };
    }
    void TearDown() override
    {
        client.reset();
        folders.reset();
    }

    // The client with the parameters after the program path.
    TClientSession& MakeClient(const QStringList& parameters = {})
    {
        client = std::make_unique<TClientSession>(
            context, QStringList { u"/opt/rilo/Rilomain"_s } + parameters, services);
        return *client;
    }

    QString DataFolder() const { return program.Path() + u"Rilo/"_s; }
    QString PrefsPath() const { return DataFolder() + u"RILO.xml"_s; }
    // Writes the preferences file the session will read.
    void WritePrefs(const QByteArray& xml) const
    {
        QDir().mkpath(DataFolder());
        QFile file(PrefsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml);
    }

    RuntimeFolderScope runtime;
    ProgramFolder program;
    std::optional<TestFolders> folders;
    ManualClock clock;
    StartupRecorder recorder;
    TSessionContext context;
    TClientServices services;
    std::unique_ptr<TClientSession> client;
};

} // namespace rilo::test
