/*
 * Exercises the server that takes "open" macros through a window-message endpoint and turns the
 * named descriptor file into startup actions. A macro arrives either as a posted message from a
 * helper process or by a direct ExecuteMacro call. The actions then run against a recording target
 * when the session is logged in, or stay queued in TStartupActions until RunStartupActions is
 * called. Other tests cover the endpoint's folder rights, its lifetime and the input that must
 * leave the queue empty.
 */
#include "shell/main_window/macro_server.h"

#include "shell/startup/startup_descriptor.h"
#include "support/event_loop.h"
#include "support/helper_process.h"
#include "support/recording_shell_services.h"
#include "support/runtime_folder.h"
#include "support/session_fixture.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace rilo;
using namespace rilo::test;
using namespace Qt::StringLiterals;

namespace {

class MacroServerTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        EnsureApplication();
        MakeSession();
        server = std::make_unique<TMacroServer>(actions, target);
        server->SetSession(session.get());
        ASSERT_TRUE(server->Endpoint().IsListening());
    }
    void TearDown() override
    {
        // The server was given a pointer to the session, so it goes before the base class tears
        // the session down.
        server.reset();
        SessionFixture::TearDown();
    }

    // A descriptor file in the test's folder.
    QString Descriptor(const QByteArray& content, const QString& name = u"action.xml"_s)
    {
        const QString path = files.filePath(name);
        EXPECT_TRUE(WriteBytes(path, content));
        return path;
    }
    static QString Open(const QString& path) { return u"open \""_s + path + u'"'; }

    RuntimeFolderScope runtime;
    QTemporaryDir files;
    TStartupActions actions;
    RecordingStartupActions target;
    std::unique_ptr<TMacroServer> server;
};

const QByteArray kChat = "<rilo><chat jid='bob@example.net'/><vcard jid='carol@example.net'/></rilo>";

} // namespace

TEST_F(MacroServerTest, TheEndpointIsReachableOnlyThroughTheUsersPrivateFolder)
{
    EXPECT_EQ(MacroServerClass(), u"Rilomain.XMPPAction"_s);
    ASSERT_TRUE(FindWindow(MacroServerClass()).has_value());
    struct stat folder { };
    ASSERT_EQ(::stat(QFile::encodeName(UserRuntimeFolder()).constData(), &folder), 0);
    // The mask 07777 keeps the set-id and sticky bits along with the permission bits, so the
    // folder must be exactly 0700 with nothing extra set.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(folder.st_uid, ::getuid());
}

TEST_F(MacroServerTest, AnOpenMacroFromAnotherProcessOfTheUserQueuesTheDescriptorsActions)
{
    const QString path = Descriptor(kChat);
    HelperProcess other;
    ASSERT_TRUE(other.Started());
    EXPECT_EQ(other.Command(u"post Rilomain.XMPPAction 1000 0 0 "_s + Open(path)), u"post 1"_s);
    // The helper's "post 1" only says that the message was posted. The macro is handled when this
    // process runs its event loop, hence the pumping until both elements of kChat have become
    // actions.
    ASSERT_TRUE(PumpUntil([&] { return actions.Actions().size() == 2; }));
    // Logged out: the actions wait for the next login.
    EXPECT_TRUE(target.calls.IsEmpty());
    actions.RunStartupActions(target);
    EXPECT_EQ(target.calls.Names(), (QStringList { u"OpenChatWindow"_s, u"ShowProfile"_s }));
}

TEST_F(MacroServerTest, WhileLoggedInTheActionsRunAtOnce)
{
    UseRecordingAuth();
    Connect();
    // The macro holds a second open command after a line break, naming a path that is not the
    // descriptor's. The chat must still open exactly once.
    server->ExecuteMacro(Open(Descriptor(kChat)) + u"\r\nopen \"/elsewhere\""_s);
    EXPECT_EQ(target.calls.Of(u"OpenChatWindow"_s), QList<QStringList> { { u"bob@example.net"_s } });
    EXPECT_TRUE(actions.Actions().empty());
}

TEST_F(MacroServerTest, TheDescriptorIsReadAsAFileAndNothingInItRuns)
{
    // An executable that would leave a mark if anything ran it, and that is no descriptor.
    const QString mark = files.filePath(u"ran"_s);
    const QString script = Descriptor("#!/bin/sh\ntouch '" + QFile::encodeName(mark) + "'\n", u"open.sh"_s);
    // The script gets the owner's execute right, so a missing mark file cannot be explained by the
    // system refusing to start it.
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    server->ExecuteMacro(Open(script));
    // A descriptor whose connect instruction is not followed here.
    server->ExecuteMacro(Open(Descriptor("<rilo><connect><host>mallory@example.org</host></"
                                         "connect><subscribe jid='dave@example.net'/></rilo>")));
    EXPECT_FALSE(QFileInfo::exists(mark));
    // Two macros ran, yet one action is queued: the script gave none, and the second descriptor
    // gave its subscribe but nothing for connect. The user name is still alice, not mallory.
    ASSERT_EQ(actions.Actions().size(), 1u);
    EXPECT_EQ(actions.Actions()[0]->GetName(), u"subscribe"_s);
    EXPECT_EQ(session->GetUsername(), u"alice"_s);
}

TEST_F(MacroServerTest, OtherMacrosAndPathsThatAreNoFilesAreIgnored)
{
    const QString path = Descriptor(kChat);
    const QString folder = files.path();
    // The cases are a different word, a different verb with a valid path, open without a path, an
    // empty path, a folder, a device and a missing file. /dev/zero never reaches an end, so
    // reading it like a file would not finish.
    for (const QString& macro : { u"ignore"_s, u"run \""_s + path + u'"', u"open"_s, u"open \"\""_s,
             Open(folder), Open(u"/dev/zero"_s), Open(path + u".missing"_s) })
        server->ExecuteMacro(macro);
    EXPECT_TRUE(actions.Actions().empty());
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(MacroServerTest, TheEndpointGoesWithTheServer)
{
    const TWindowHandle handle = server->Endpoint().Handle();
    ASSERT_EQ(FindWindow(MacroServerClass()), handle);
    server.reset();
    EXPECT_FALSE(FindWindow(MacroServerClass()).has_value());
    // The handle was taken while the server lived. Posting to it now must fail, not only the
    // search by class name.
    EXPECT_FALSE(PostMessage(handle, TWindowMessage { WM_DDE_EXECUTE, 0, 0, u"ignore"_s }));
}
