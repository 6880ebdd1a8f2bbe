/*
 * Tests named objects, which exist as long as some handle in some process holds them, and the
 * private folder that keeps their lock files. The folder tests cover its place, its mode and what
 * is refused in its stead. The object tests first use handles within this process, then a helper
 * process driven by text commands, since holding, killing and racing can only be shown between
 * processes. Each of them works in a runtime folder set up by the fixture, so names used by one
 * test do not reach the next.
 */
#include "platform/named_objects.h"

#include "support/helper_process.h"
#include "support/runtime_folder.h"
#include "support/scoped_env.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace rilo;
using namespace rilo::test;
using namespace Qt::StringLiterals;

namespace {

int ModeOf(const QString& path)
{
    // lstat looks at a link itself and not at its target. The mask drops the file type and keeps
    // the permission bits, so a folder gives 0700; -1 for a failure equals no mode.
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

class NamedObjectTest : public ::testing::Test {
protected:
    QStringList FilesInFolder() const
    {
        // Names beginning with a dot are left out, because QDir lists hidden files only when asked
        // to.
        return QDir(runtime_.Folder()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    RuntimeFolderScope runtime_;
};

} // namespace

TEST(UserRuntimeFolderTest, IsAPrivateFolderBelowXdgRuntimeDir)
{
    RuntimeFolderScope runtime;
    EXPECT_EQ(UserRuntimeFolder(), runtime.Folder());
    EXPECT_EQ(ModeOf(runtime.Folder()), 0700);

    // A folder left with a wider mode is narrowed again.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.Folder()).constData(), 0755), 0);
    // The call itself must repair the mode: 0755 before, 0700 after.
    EXPECT_EQ(UserRuntimeFolder(), runtime.Folder());
    EXPECT_EQ(ModeOf(runtime.Folder()), 0700);
}

TEST(UserRuntimeFolderTest, FallsBackToAFolderOfTheUserInTmpWithoutAnAbsoluteXdgRuntimeDir)
{
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", std::nullopt);
    // The effective user id keeps users apart in the shared /tmp: id 1000 gives "/tmp/rilo-1000/".
    const QString fallback = u"/tmp/rilo-%1/"_s.arg(::geteuid());
    // An empty and a relative value count as if the variable were not set, which is the third case
    // below.
    for (const char* value : { "", "relative/run" }) {
        SCOPED_TRACE(value);
        runtimeDir.Set(QByteArray(value));
        EXPECT_EQ(UserRuntimeFolder(), fallback);
        EXPECT_EQ(ModeOf(fallback), 0700);
    }
    runtimeDir.Set(std::nullopt);
    EXPECT_EQ(UserRuntimeFolder(), fallback);
}

TEST(UserRuntimeFolderTest, RefusesALinkOrAFileInPlaceOfTheFolder)
{
    RuntimeFolderScope runtime;
    QTemporaryDir elsewhere;
    const QString folder = runtime.Root() + u"/rilo"_s;

    // The link leads to a real, empty folder, so it is refused for being a link and not for a bad
    // target. That folder must still be empty at the end, which shows that Create wrote nothing
    // through the link.
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    EXPECT_EQ(UserRuntimeFolder(), QString());
    EXPECT_FALSE(TNamedObject::Create(u"pathMutex"_s).IsOpen());
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());

    // Removes the link, not the folder behind it, to make room for a plain file of the same name.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(test::WriteBytes(folder));
    EXPECT_EQ(UserRuntimeFolder(), QString());
}

TEST(NamedObjectNameTest, OnlyPlainFileNamesNameObjects)
{
    // A name becomes part of a file name ("pathMutex" is kept as "pathMutex.lock"), so separators
    // and a leading dot are refused, while a dot further on is allowed. The length limit is tested
    // on both sides: 100 characters pass, 101 do not.
    const struct {
        QString name;
        bool plain;
    } cases[] = {
        { u"pathMutex"_s, true },
        { u"mymutexfordown"_s, true },
        { u"Rilomain.00ab-c_d"_s, true },
        { QString(100, u'x'), true },
        { QString(101, u'x'), false },
        { QString(), false },
        { u".guard"_s, false },
        { u".."_s, false },
        { u"../pathMutex"_s, false },
        { u"a/b"_s, false },
        { u"Global\\pathMutex"_s, false },
        { u"two words"_s, false },
        { u"名字"_s, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(IsPlainObjectName(c.name), c.plain);
    }
}

TEST_F(NamedObjectTest, CreateTellsWhetherTheObjectExistedAndTheLastHandleEndsIt)
{
    EXPECT_FALSE(NamedObjectExists(u"pathMutex"_s));

    // Starts as the opposite of what is expected, so that a Create which left it alone would fail
    // the test.
    bool existed = true;
    TNamedObject first = TNamedObject::Create(u"pathMutex"_s, &existed);
    ASSERT_TRUE(first.IsOpen());
    EXPECT_FALSE(existed);
    EXPECT_TRUE(NamedObjectExists(u"pathMutex"_s));

    TNamedObject second = TNamedObject::Create(u"pathMutex"_s, &existed);
    ASSERT_TRUE(second.IsOpen());
    EXPECT_TRUE(existed);

    // Two handles of one process count separately: after the first closes, the second still holds
    // the object.
    first.Close();
    EXPECT_TRUE(NamedObjectExists(u"pathMutex"_s));
    second.Close();
    EXPECT_FALSE(NamedObjectExists(u"pathMutex"_s));
    // The last handle takes the lock file with it, and the name can be created afresh below.
    EXPECT_FALSE(FilesInFolder().contains(u"pathMutex.lock"_s));

    TNamedObject again = TNamedObject::Create(u"pathMutex"_s, &existed);
    EXPECT_FALSE(existed);
}

TEST_F(NamedObjectTest, NamesAreCaseSensitiveAndObjectsOfOtherNamesApart)
{
    // The handle has to stay in a variable; a temporary would let go of the object before the
    // checks.
    TNamedObject held = TNamedObject::Create(u"CLIENTRilo"_s);
    EXPECT_TRUE(NamedObjectExists(u"CLIENTRilo"_s));
    EXPECT_FALSE(NamedObjectExists(u"clientrilo"_s));
    EXPECT_FALSE(NamedObjectExists(u"pathMutex"_s));
}

TEST_F(NamedObjectTest, OpenFindsOnlyAnObjectThatExistsAndKeepsItAliveAfterItsCreatorLetsGo)
{
    EXPECT_FALSE(TNamedObject::Open(u"CLIENTRilo"_s).IsOpen());
    // Looking for an object with Open must not bring it into being.
    EXPECT_FALSE(NamedObjectExists(u"CLIENTRilo"_s));

    // Held by pointer so that the creator's handle can be destroyed in the middle of the test.
    auto creator = std::make_unique<TNamedObject>(TNamedObject::Create(u"CLIENTRilo"_s));
    TNamedObject opener = TNamedObject::Open(u"CLIENTRilo"_s);
    ASSERT_TRUE(opener.IsOpen());
    creator.reset();
    EXPECT_TRUE(NamedObjectExists(u"CLIENTRilo"_s));

    // A moved handle is the same hold.
    TNamedObject moved = std::move(opener);
    // The hold has passed on, so the old handle reads as closed while the object lives on.
    EXPECT_FALSE(opener.IsOpen());
    EXPECT_TRUE(NamedObjectExists(u"CLIENTRilo"_s));
    // Assigning an empty handle drops the hold that was there, and as it was the last one the
    // object ends.
    moved = TNamedObject();
    EXPECT_FALSE(NamedObjectExists(u"CLIENTRilo"_s));
}

TEST_F(NamedObjectTest, NamesThatAreNotPlainMakeNothing)
{
    // Starts as true, so Create has to clear it even when it refuses the name.
    bool existed = true;
    for (const QString& name : { u"../escape"_s, u"a/b"_s, u""_s }) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(TNamedObject::Create(name, &existed).IsOpen());
        EXPECT_FALSE(existed);
        EXPECT_FALSE(TNamedObject::Open(name).IsOpen());
        EXPECT_FALSE(NamedObjectExists(name));
    }
    // "../escape" would have put its lock file one level up, in the root, where FilesInFolder does
    // not look.
    EXPECT_FALSE(QFileInfo::exists(runtime_.Root() + u"/escape.lock"_s));
    EXPECT_TRUE(FilesInFolder().isEmpty());
}

TEST_F(NamedObjectTest, AnObjectHeldByAnotherProcessExistsHereUntilThatProcessLetsGo)
{
    // Started after the fixture has set up the runtime folder, which both processes must share to
    // see each other's objects.
    HelperProcess helper;
    ASSERT_TRUE(helper.Started());
    EXPECT_EQ(helper.Command(u"create pathMutex"_s), u"create pathMutex existed=0 open=1"_s);
    EXPECT_TRUE(NamedObjectExists(u"pathMutex"_s));

    bool existed = false;
    TNamedObject mine = TNamedObject::Create(u"pathMutex"_s, &existed);
    EXPECT_TRUE(existed);
    EXPECT_EQ(helper.Command(u"exists pathMutex"_s), u"exists pathMutex 1"_s);

    // Closing the handle here must not end an object the helper still holds; it goes only with the
    // helper's own "close", after which "open" finds nothing.
    mine.Close();
    EXPECT_EQ(helper.Command(u"exists pathMutex"_s), u"exists pathMutex 1"_s);
    EXPECT_EQ(helper.Command(u"close pathMutex"_s), u"close pathMutex"_s);
    EXPECT_FALSE(NamedObjectExists(u"pathMutex"_s));
    EXPECT_EQ(helper.Command(u"open pathMutex"_s), u"open pathMutex 0"_s);
}

TEST_F(NamedObjectTest, AnObjectVanishesWhenItsOnlyHolderIsKilled)
{
    HelperProcess helper;
    ASSERT_TRUE(helper.Started());
    EXPECT_EQ(helper.Command(u"create mymutexfordown"_s), u"create mymutexfordown existed=0 open=1"_s);
    ASSERT_TRUE(NamedObjectExists(u"mymutexfordown"_s));

    // A killed process runs no destructors, so its hold must end with the process itself. Create
    // then has to report a new object, whatever the dead holder left behind.
    helper.Kill();
    EXPECT_FALSE(NamedObjectExists(u"mymutexfordown"_s));
    EXPECT_FALSE(TNamedObject::Open(u"mymutexfordown"_s).IsOpen());
    bool existed = true;
    TNamedObject mine = TNamedObject::Create(u"mymutexfordown"_s, &existed);
    EXPECT_FALSE(existed);
}

TEST_F(NamedObjectTest, AKilledHolderLeavesTheObjectToTheOthersThatHoldIt)
{
    HelperProcess helper;
    ASSERT_TRUE(helper.Started());
    // The roles are the reverse of the test before: the object is created here and the helper is
    // the one that joins, so its death must leave this hold untouched.
    TNamedObject mine = TNamedObject::Create(u"CLIENTRilo"_s);
    EXPECT_EQ(helper.Command(u"open CLIENTRilo"_s), u"open CLIENTRilo 1"_s);
    helper.Kill();
    EXPECT_TRUE(NamedObjectExists(u"CLIENTRilo"_s));
}

TEST_F(NamedObjectTest, OfProcessesCreatingOneNameAtOnceExactlyOneCreatesIt)
{
    std::vector<std::unique_ptr<HelperProcess>> helpers;
    // All four are up before the first command goes out; otherwise start-up time would put the
    // creations one after another.
    for (int i = 0; i < 4; ++i) {
        helpers.push_back(std::make_unique<HelperProcess>());
        ASSERT_TRUE(helpers.back()->Started());
    }
    // Every command is on its way before any answer is read.
    for (auto& helper : helpers)
        helper->Send(u"create race"_s);
    int created = 0;
    for (auto& helper : helpers) {
        const std::optional<QString> answer = helper->Expect(u"create race "_s);
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->endsWith(u"open=1"_s));
        // One helper must answer "existed=0" and the other three "existed=1". The helpers keep
        // their handles until the vector is destroyed, so a slow one cannot find the name free
        // again and count as a second creator.
        created += answer->contains(u"existed=0"_s) ? 1 : 0;
    }
    EXPECT_EQ(created, 1);
}
