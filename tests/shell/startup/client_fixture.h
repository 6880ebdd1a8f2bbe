#pragma once

#include "core/session_context.h"
#include "platform/named_objects.h"
#include "shell/startup/client_session.h"
#include "support/event_loop.h"
#include "support/gui_application.h"
#include "support/manual_clock.h"
#include "support/recording_services.h"
#include "support/recording_shell_services.h"
#include "support/runtime_folder.h"
#include "support/test_files.h"
#include "support/test_folders.h"
#include "ui/client_services.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
        EXPECT_TRUE(WriteBytes(Path() + u"Rilo/Dlls/Vormac.so"_s));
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

// A client session on a program folder of the test's own, its runtime and configuration
// folders too, with every seam recorded and simulated time. Besides each recorder's own log,
// calls holds every seam's calls in the order made, the registrations ("Register" with the
// library's file name) and the starts of programs ("StartProgram") included; a test that
// must act inside a call hooks calls.OnCall, which the recorders' hooks feed.
class ClientFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        folders.emplace(program.Path());
        context.SetProgramFolder(program.Path());
        context.Ui = &ui;
        context.Timers = clock.Source();
        context.Streams = [](int, const QString&) -> std::unique_ptr<TXMLStream> { return nullptr; };
        for (CallLog* log : { &objects.calls, &startupUi.calls, &ui.calls, &windows.calls })
            log->OnCall = [this](const Call& call) { calls.Add(call.name, call.args); };
        services.StartupUi = &startupUi;
        services.Objects = &objects;
        services.Register = [this](const QString& path) {
            const QString name = QFileInfo(path).fileName();
            calls.Add(u"Register"_s, { name });
            if (failingRegistrations.contains(name))
                throw std::runtime_error("cannot register");
        };
        services.StartProgram = [this](const QString& path) { calls.Add(u"StartProgram"_s, { path }); };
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
    void WritePrefs(const QByteArray& xml) const { ASSERT_TRUE(WriteBytes(PrefsPath(), xml)); }

    // The texts of the error boxes shown.
    QStringList Boxes() const { return FirstArgs(startupUi.calls.Of(u"ShowErrorBox"_s)); }
    // The toasts shown, in order: a plain one as its text, one with an action as
    // "action|data|text".
    QStringList Toasts() const
    {
        QStringList toasts;
        for (const Call& call : calls.All()) {
            if (call.name == u"ShowRiser"_s)
                toasts.append(call.args.at(0));
            else if (call.name == u"ShowRiserAction"_s)
                toasts.append(call.args.at(2) + u'|' + call.args.at(1) + u'|' + call.args.at(0));
        }
        return toasts;
    }
    static QStringList FirstArgs(const QList<QStringList>& calls)
    {
        QStringList first;
        for (const QStringList& args : calls)
            first.append(args.at(0));
        return first;
    }

    RuntimeFolderScope runtime;
    ProgramFolder program;
    std::optional<TestFolders> folders;
    ManualClock clock;
    RecordingClientObjects objects;
    RecordingStartupUi startupUi;
    RecordingUi ui;
    RecordingClientWindows windows;
    CallLog calls;
    // File names of libraries whose registration throws.
    QStringList failingRegistrations;
    TSessionContext context;
    TClientServices services;
    std::unique_ptr<TClientSession> client;
};

// A started client of 100001001@127.0.0.1 with a main window of the type made on it; the
// window's log lines are kept.
template <class TWindow>
class ClientWindowFixture : public ClientFixture {
protected:
    void SetUp() override
    {
        EnsureGuiApplication();
        ClientFixture::SetUp();
        MakeClient({ u"-j"_s, u"100001001@127.0.0.1"_s });
        ASSERT_TRUE(client->StartClientSession());
        BeforeWindow();
        window = std::make_unique<TWindow>([this](const QString& line) { lines << line; }, clock.Source());
        window->SetClient(*client);
        window->CreateMainWindow();
    }

    void TearDown() override
    {
        window.reset();
        ClientFixture::TearDown();
    }

    // Runs once the session has started, before the window is made.
    virtual void BeforeWindow() { }

    QStringList lines;
    std::unique_ptr<TWindow> window;
};

} // namespace rilo::test
