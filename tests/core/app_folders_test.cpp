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

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

void WriteFile(const QString& fileName)
{
    ASSERT_TRUE(test::WriteBytes(fileName, "<x/>"));
}

// A program folder and a per-user data home of the test's own; both are put back afterwards.
class AppFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        programFolder = root.filePath(u"program"_s) + u'/';
        dataHome = root.filePath(u"data-home"_s);
        ASSERT_TRUE(QDir().mkpath(programFolder));
        dataHomeVariable.emplace("XDG_DATA_HOME", QFile::encodeName(dataHome));
    }

    QString InProgram(const QString& name) const { return programFolder + name; }
    QString DataFolder() const { return GetDataFolder(programFolder); }

    QTemporaryDir root;
    QString programFolder;
    QString dataHome;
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
    EXPECT_FALSE(QFile::exists(dataHome));
}

TEST_F(AppFoldersTest, FolderHoldingThePreferencesIsUsedWithoutWritingToIt)
{
    // "test.xml" as a folder makes every write probe fail, as a read-only folder would.
    ASSERT_TRUE(QDir().mkpath(InProgram(u"Rilo/test.xml"_s)));
    WriteFile(InProgram(u"Rilo/RILO.xml"_s));
    EXPECT_EQ(DataFolder(), InProgram(u"Rilo/"_s));
    EXPECT_TRUE(IsDataFolderUsable(InProgram(u"Rilo/"_s), false));
}

TEST_F(AppFoldersTest, UnwritableFolderWithoutPreferencesFallsBackToThePerUserFolder)
{
    ASSERT_TRUE(QDir().mkpath(InProgram(u"Rilo/test.xml"_s)));
    const QString expected = dataHome + u"/rilo/"_s;
    EXPECT_EQ(UserDataFolder(), expected);
    EXPECT_EQ(DataFolder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
}

TEST_F(AppFoldersTest, FolderThatCannotBeCreatedFallsBackToThePerUserFolder)
{
    WriteFile(InProgram(u"Rilo"_s));
    EXPECT_FALSE(IsDataFolderUsable(InProgram(u"Rilo/"_s), true));
    EXPECT_EQ(DataFolder(), dataHome + u"/rilo/"_s);
}

TEST_F(AppFoldersTest, NoUsableFolderGivesTheEmptyText)
{
    WriteFile(InProgram(u"Rilo"_s));
    WriteFile(dataHome);
    EXPECT_EQ(DataFolder(), QString());
}

TEST_F(AppFoldersTest, RelativeDataHomeIsIgnored)
{
    dataHomeVariable->Set("relative/share");
    EXPECT_EQ(UserDataFolder(), QDir::homePath() + u"/.local/share/rilo/"_s);
}

TEST_F(AppFoldersTest, EachCallTestsTheFolderAgain)
{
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
    EXPECT_FALSE(QFile::exists(root.filePath(u"missing"_s)));
}

} // namespace
} // namespace rilo
