#include "rilomain_process.h"

#include "platform/named_objects.h"
#include "support/x_server.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::RilomainProcess;

// The client program as its launcher starts it: the runtime and configuration folders are
// the test's own.
// Whether a library whose file name begins with the text is mapped into the process.
bool MapsLibrary(qint64 pid, const QString& name)
{
    QFile maps(u"/proc/%1/maps"_s.arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString path = QString::fromLocal8Bit(line.mid(line.lastIndexOf(' ') + 1));
        if (path.mid(path.lastIndexOf(u'/') + 1).startsWith(name))
            return true;
    }
    return false;
}

class RilomainProgramTest : public ::testing::Test {
protected:
    void SetUp() override { test::EnsureApplication(); }

    test::RuntimeFolderScope runtime;
    test::ClientProgramFolder program;
    test::TestFolders folders { program.Path() };
};

TEST_F(RilomainProgramTest, WithoutTheLauncherItEndsAtOnceSilently)
{
    RilomainProcess client(program, {});
    EXPECT_EQ(client.WaitForExit(), 0);
    EXPECT_TRUE(client.Lines().isEmpty()) << client.Output();
    EXPECT_FALSE(QFileInfo::exists(program.Path() + u"Rilo/RILO.xml"_s));
}

TEST_F(RilomainProgramTest, ASecondClientAsksTheFirstToShowItselfAndEnds)
{
    TNamedObject launcher = TNamedObject::Create(u"pathMutex"_s);
    RilomainProcess first(program, {});
    ASSERT_TRUE(first.WaitForLine(u"no automatic login"_s)) << first.Output();
    // No phone-call panel without its control: once its window is up, the client says so and
    // goes on.
    EXPECT_TRUE(first.WaitForLine(u"toast (AudioInfo): 初始化控件失败，请您重新安装 Rilo!"_s)) << first.Output();
    EXPECT_TRUE(NamedObjectExists(u"RILOClientMutex"_s));

    RilomainProcess second(program, {});
    EXPECT_EQ(second.WaitForExit(), 0);
    EXPECT_FALSE(second.HasLine(u"no automatic login"_s)) << second.Output();
    EXPECT_TRUE(first.WaitForLine(u"asked to show the main window"_s)) << first.Output();

    first.Signal(SIGTERM);
    EXPECT_EQ(first.WaitForExit(), 0);
    EXPECT_TRUE(first.HasLine(u"stopping"_s)) << first.Output();
    EXPECT_TRUE(first.HasLine(u"stopped"_s)) << first.Output();
    EXPECT_FALSE(NamedObjectExists(u"RILOClientMutex"_s));
}

TEST_F(RilomainProgramTest, TheHttpClientAndTlsLibrariesAreNotLoadedUntilARequestNeedsThem)
{
    TNamedObject launcher = TNamedObject::Create(u"pathMutex"_s);
    RilomainProcess client(program, {});
    // Once the window is up and the start-up's later work is done, nothing has asked for HTTP,
    // TLS or a cipher.
    ASSERT_TRUE(client.WaitForLine(u"toast (AudioInfo)"_s)) << client.Output();
    ASSERT_TRUE(MapsLibrary(client.Pid(), u"libQt6Core"_s));
    EXPECT_FALSE(MapsLibrary(client.Pid(), u"libcurl"_s));
    EXPECT_FALSE(MapsLibrary(client.Pid(), u"libssl"_s));
    EXPECT_FALSE(MapsLibrary(client.Pid(), u"libcrypto"_s));
    client.Signal(SIGTERM);
    EXPECT_EQ(client.WaitForExit(), 0) << client.Output();
}

TEST_F(RilomainProgramTest, OnAnXDisplayNeitherOpenGLNorQtMultimediaIsLoadedAtStart)
{
    test::XServer display;
    ASSERT_FALSE(display.Display().isEmpty()) << "Xvfb did not start";
    program.Link(QStringLiteral(RILO_BUILT_PROGRAM_DIR "/Rilo/Dlls/RiloWebEngine.so"),
        u"Rilo/Dlls/RiloWebEngine.so"_s);
    program.Link(QStringLiteral(RILO_BUILT_PROGRAM_DIR "/Rilo/Dlls/RiloMultimedia.so"),
        u"Rilo/Dlls/RiloMultimedia.so"_s);
    TNamedObject launcher = TNamedObject::Create(u"pathMutex"_s);
    RilomainProcess client(program, {}, display.Display());
    ASSERT_TRUE(client.WaitForLine(u"toast (AudioInfo)"_s)) << client.Output();
    ASSERT_TRUE(test::PumpUntil([&] { return MapsLibrary(client.Pid(), u"libQt6WebEngineCore"_s); }, 30000))
        << client.Output();
    ASSERT_TRUE(MapsLibrary(client.Pid(), u"libQt6XcbQpa"_s));
    // The web engine draws without OpenGL: sharing contexts from the start would load the
    // software driver and its compiler into every run.
    EXPECT_FALSE(MapsLibrary(client.Pid(), u"libLLVM"_s));
    EXPECT_FALSE(MapsLibrary(client.Pid(), u"swrast_dri"_s));
    // Nor Qt Multimedia with the sound server's and the codecs' libraries: no sound was asked for.
    EXPECT_FALSE(MapsLibrary(client.Pid(), u"libQt6Multimedia"_s));
    client.Signal(SIGTERM);
    EXPECT_EQ(client.WaitForExit(), 0) << client.Output();
}

TEST_F(RilomainProgramTest, ABareParameterEndsTheProgramShowingThePasswordMasked)
{
    TNamedObject launcher = TNamedObject::Create(u"pathMutex"_s);
    RilomainProcess client(program, { u"-p"_s, u"Sh0wNot"_s, u"stray"_s });
    EXPECT_EQ(client.WaitForExit(), 1);
    EXPECT_TRUE(client.HasLine(u"Invalid command line: "_s)) << client.Output();
    EXPECT_TRUE(client.HasLine(u"-p ****** stray"_s)) << client.Output();
    EXPECT_FALSE(client.HasLine(u"Sh0wNot"_s)) << client.Output();
}

TEST_F(RilomainProgramTest, AParserErrorEndsTheProgramWithItsMessage)
{
    TNamedObject launcher = TNamedObject::Create(u"pathMutex"_s);
    RilomainProcess client(program, { u"--nosuch"_s });
    EXPECT_EQ(client.WaitForExit(), 1);
    EXPECT_TRUE(client.HasLine(u"EGetOpt"_s)) << client.Output();
    EXPECT_TRUE(client.HasLine(u"Unknown option --nosuch"_s)) << client.Output();
}

} // namespace
} // namespace rilo
