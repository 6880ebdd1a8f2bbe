/*
 * Checks which folder GetDataFolder picks for the program's data: "Rilo/" beside the program if it
 * can be used, else "rilo/" under the per-user data home, else the empty text. The fixture places
 * both candidates in one temporary tree and points XDG_DATA_HOME there, so a test steers the
 * choice by laying out files before it asks. Most tests block writing with a file or folder in the
 * way, which stops root too. Permissions are tested in a forked child that drops root and sends
 * its answer back through a pipe.
 */
#include "core/app_folders.h"

#include "support/current_folder.h"
#include "support/scoped_env.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// The unprivileged account every Debian system has.
constexpr uid_t kNobody = 65534;

void WriteFile(const QString& fileName)
{
    // A fatal assertion returns from this helper only: the test is marked as failed, but its body
    // carries on.
    ASSERT_TRUE(test::WriteBytes(fileName, "<x/>"));
}

// A program folder and a per-user data home of the test's own; both are put back afterwards.
class AppFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // The "/" is added here because InProgram simply joins the two texts.
        programFolder = root.filePath(u"program"_s) + u'/';
        // The data home is named but not created, so a test can tell from its existence whether
        // the fallback was touched.
        dataHome = root.filePath(u"data-home"_s);
        ASSERT_TRUE(QDir().mkpath(programFolder));
        dataHomeVariable.emplace("XDG_DATA_HOME", QFile::encodeName(dataHome));
    }

    QString InProgram(const QString& name) const { return programFolder + name; }
    // Asks anew on each call, and asking may create folders, so the order of calls and file
    // changes in a test matters.
    QString DataFolder() const { return GetDataFolder(programFolder); }

    QTemporaryDir root;
    QString programFolder;
    QString dataHome;
    // Optional because the value depends on root, which SetUp checks first. Declared after root,
    // it is destroyed before the temporary tree is removed.
    std::optional<test::ScopedEnv> dataHomeVariable;
};

TEST(AppPath, IsTheExecutablesFolderWhateverTheCurrentFolder)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    QString path;
    {
        test::ScopedCurrentFolder current(elsewhere.path());
        ASSERT_TRUE(current.Entered());
        // Asked while the current folder is elsewhere but checked later, so a path built from the
        // current folder would not lead to the test program.
        path = GetAppPath();
    }

    EXPECT_TRUE(QDir::isAbsolutePath(path));
    EXPECT_TRUE(path.endsWith(u'/'));
    EXPECT_TRUE(QFileInfo(path + u"core_tests"_s).isExecutable()) << path.toStdString();
}

TEST_F(AppFoldersTest, EachProgramFolderHasItsOwnDataFolder)
{
    const QString other = root.filePath(u"other"_s);
    ASSERT_TRUE(QDir().mkpath(other));
    EXPECT_EQ(GetDataFolder(other), other + u"/Rilo/"_s); // without a trailing "/" too
    EXPECT_EQ(DataFolder(), InProgram(u"Rilo/"_s));
}

TEST_F(AppFoldersTest, CreatesTheDataFolderBesideTheProgramAndLeavesNoProbeFile)
{
    EXPECT_EQ(DataFolder(), InProgram(u"Rilo/"_s));
    EXPECT_TRUE(QFileInfo(InProgram(u"Rilo"_s)).isDir());
    EXPECT_FALSE(QFile::exists(InProgram(u"Rilo/test.xml"_s)));
    // A usable program folder must leave the per-user side untouched.
    EXPECT_FALSE(QFile::exists(dataHome));
}

TEST_F(AppFoldersTest, FolderHoldingThePreferencesIsUsedWithoutWritingToIt)
{
    // "test.xml" as a folder makes every write probe fail: none is made.
    ASSERT_TRUE(QDir().mkpath(InProgram(u"Rilo/test.xml"_s)));
    WriteFile(InProgram(u"Rilo/RILO.xml"_s));
    EXPECT_EQ(DataFolder(), InProgram(u"Rilo/"_s));
    // With false the folder may only be looked at, so the preferences file alone has to make it
    // usable.
    EXPECT_TRUE(IsDataFolderUsable(InProgram(u"Rilo/"_s), false));
}

// The data folder as another user of the computer sees it, asked in a child process that has
// become that user (the tests run as root, whom no permission stops); as it is when they do not.
QString DataFolderAsAnotherUser(const QString& programFolder, const QString& dataHome)
{
    const bool root = ::geteuid() == 0;
    if (root) {
        // Root made these folders, so the other user could not create "rilo" in them. For
        // ".../home/share" both "share" and "home" change owner.
        for (const QString& path : { dataHome, QFileInfo(dataHome).path() }) {
            if (::chown(QFile::encodeName(path).constData(), kNobody, kNobody) != 0)
                return u"chown failed"_s;
        }
    }
    // Opened before the fork so that both processes hold its ends.
    int pipe[2];
    if (::pipe(pipe) != 0)
        return u"pipe failed"_s;
    const pid_t child = ::fork();
    // The child leaves through _exit on each path, which skips the exit handlers and output
    // buffers it inherited from the test program.
    if (child == 0) {
        ::close(pipe[0]);
        // The user id has to go last: once it is given up, the process may no longer change its
        // groups.
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(2);
        const QByteArray found = QFile::encodeName(GetDataFolder(programFolder));
        const bool written = ::write(pipe[1], found.constData(), size_t(found.size())) == found.size();
        ::_exit(written ? 0 : 3);
    }
    ::close(pipe[1]);
    QByteArray found;
    char chunk[512];
    ssize_t got;
    // Reading ends when no write end is open, which is why the parent closed its own copy first.
    // Draining the pipe before waiting also keeps the child from blocking on a full pipe.
    while ((got = ::read(pipe[0], chunk, sizeof chunk)) > 0)
        found.append(chunk, got);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Like the other error texts, this one equals no folder path, so the caller's comparison fails
    // and shows the reason.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return u"child failed"_s;
    return QFile::decodeName(found);
}

TEST_F(AppFoldersTest, PreferencesThisUserCannotWriteLeaveTheDataToThePerUserFolder)
{
    struct Case {
        const char* name;
        QFile::Permissions folder;
        QFile::Permissions preferences;
        bool ownedByTheUser;
        bool programFolderUsed;
    };
    // As modes, all is 0755, readOnly is 0555 and file is 0604: whoever is not the owner can read
    // but not write.
    const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QFile::Permissions readOnly = all & ~QFile::WriteOwner;
    const QFile::Permissions file = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther;
    // Only the first case leaves both the folder and the preferences writable; losing either is
    // enough to move the data to the per-user folder.
    const Case cases[] = {
        {"the user's own", all, file, true, true},
        {"another user's program folder", all, file, false, false},
        {"a read-only folder", readOnly, file, true, false},
        {"read-only preferences", all, file & ~QFile::WriteOwner, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without root every folder the test makes is the user's own.
        if (!c.ownedByTheUser && ::geteuid() != 0)
            continue;
        QTemporaryDir caseRoot;
        ASSERT_TRUE(caseRoot.isValid());
        const QString program = caseRoot.filePath(u"program"_s) + u'/';
        const QString data = program + u"Rilo/"_s;
        const QString home = caseRoot.filePath(u"home/share"_s);
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_TRUE(QDir().mkpath(home));
        WriteFile(data + u"RILO.xml"_s);
        // A temporary folder is private to its creator, so the other user could not even reach the
        // program folder without this.
        ASSERT_TRUE(QFile::setPermissions(caseRoot.path(), all));
        ASSERT_TRUE(QFile::setPermissions(program, all));
        if (c.ownedByTheUser && ::geteuid() == 0) {
            for (const QString& path : { data, data + u"RILO.xml"_s }) {
                ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
            }
        }
        ASSERT_TRUE(QFile::setPermissions(data + u"RILO.xml"_s, c.preferences));
        // The folder is closed last: without root, the preferences could not be created in a
        // read-only folder.
        ASSERT_TRUE(QFile::setPermissions(data, c.folder));
        // Replaces the fixture's data home for this case; the forked child inherits it.
        const test::ScopedEnv dataHomeOfTheUser("XDG_DATA_HOME", QFile::encodeName(home));

        const QString found = DataFolderAsAnotherUser(program, home);
        EXPECT_EQ(found, c.programFolderUsed ? data : home + u"/rilo/"_s);
        // Without root, the temporary folder can delete its contents only once this one is
        // writable again.
        ASSERT_TRUE(QFile::setPermissions(data, all));
    }
}

TEST_F(AppFoldersTest, UnwritableFolderWithoutPreferencesFallsBackToThePerUserFolder)
{
    ASSERT_TRUE(QDir().mkpath(InProgram(u"Rilo/test.xml"_s)));
    const QString expected = dataHome + u"/rilo/"_s;
    EXPECT_EQ(UserDataFolder(), expected);
    EXPECT_EQ(DataFolder(), expected);
    // The data home did not exist either, so the fallback creates its missing parents, unlike the
    // folder beside the program.
    EXPECT_TRUE(QFileInfo(expected).isDir());
}

TEST_F(AppFoldersTest, FolderThatCannotBeCreatedFallsBackToThePerUserFolder)
{
    // A plain file occupies the name, so no folder can be made there, even by root.
    WriteFile(InProgram(u"Rilo"_s));
    EXPECT_FALSE(IsDataFolderUsable(InProgram(u"Rilo/"_s), true));
    EXPECT_EQ(DataFolder(), dataHome + u"/rilo/"_s);
}

TEST_F(AppFoldersTest, NoUsableFolderGivesTheEmptyText)
{
    WriteFile(InProgram(u"Rilo"_s));
    // Blocks the fallback in the same way, leaving no candidate.
    WriteFile(dataHome);
    EXPECT_EQ(DataFolder(), QString());
}

TEST_F(AppFoldersTest, RelativeDataHomeIsIgnored)
{
    // A relative value counts as unset, so the default under the home folder applies.
    dataHomeVariable->Set("relative/share");
    EXPECT_EQ(UserDataFolder(), QDir::homePath() + u"/.local/share/rilo/"_s);
}

TEST_F(AppFoldersTest, EachCallTestsTheFolderAgain)
{
    // One folder gives three answers in a row: usable, then blocked by the probe's name, then
    // usable again through its preferences. A remembered result would fail here.
    EXPECT_EQ(DataFolder(), InProgram(u"Rilo/"_s));
    ASSERT_TRUE(QDir().mkpath(InProgram(u"Rilo/test.xml"_s)));
    EXPECT_EQ(DataFolder(), dataHome + u"/rilo/"_s);
    WriteFile(InProgram(u"Rilo/RILO.xml"_s));
    EXPECT_EQ(DataFolder(), InProgram(u"Rilo/"_s));
}

TEST_F(AppFoldersTest, UsabilityTable)
{
    struct Case {
        const char* name;
        bool preferences;  // "RILO.xml" present
        bool blockProbe;   // "test.xml" cannot be written
        bool exists;
        bool mayCreate;
        bool usable;
    };
    // Preferences settle the matter whatever the other columns say. Without them the folder must
    // pass a write probe, which needs mayCreate, so an existing empty folder is refused when only
    // reading is allowed.
    const Case cases[] = {
        {"preferences, read only", true, true, true, false, true},
        {"preferences, may create", true, true, true, true, true},
        {"empty folder, read only", false, false, true, false, false},
        {"empty folder, may create", false, false, true, true, true},
        {"missing folder, read only", false, false, false, false, false},
        {"missing folder, may create", false, false, false, true, true},
        {"unwritable folder, may create", false, true, true, true, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, "case0/" to "case6/", keeps one case's files from deciding the
        // next.
        const QString folder = root.filePath(u"case%1/"_s.arg(index++));
        if (c.exists) {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        if (c.preferences)
            WriteFile(folder + u"RILO.xml"_s);
        if (c.blockProbe) {
            ASSERT_TRUE(QDir().mkpath(folder + u"test.xml"_s));
        }
        EXPECT_EQ(IsDataFolderUsable(folder, c.mayCreate), c.usable);
    }
}

TEST_F(AppFoldersTest, CreatesOnlyOneLevel)
{
    const QString folder = root.filePath(u"missing/parent/Rilo/"_s);
    EXPECT_FALSE(IsDataFolderUsable(folder, true));
    // The refusal must also leave no half-made parents behind.
    EXPECT_FALSE(QFile::exists(root.filePath(u"missing"_s)));
}

} // namespace
} // namespace rilo
