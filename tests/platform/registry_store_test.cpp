/*
 * Tests a registry-like store of keys and typed values that is kept in a text file under the
 * user's config folder. The fixture moves XDG_CONFIG_HOME into a temporary folder, so a default
 * store and the tests' own reads meet at the same path. Outside a batch a change reaches the file
 * at once, and a second store object on that file serves as an independent witness of what was
 * written. Inside a batch the changes stay with the store that made them until the outermost batch
 * ends. Reads return optionals, while refused names and failed writes throw ERegistryError.
 */
#include "platform/registry_store.h"

#include "support/scoped_env.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::ReadBytes;

constexpr auto HKCU = TRegistryRoot::CurrentUser;

class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Spelled out here and not taken from the store, so that the default path is checked against a
    // fixed expectation.
    QString FileName() const { return dir.filePath(u"config/rilo/registry.ini"_s); }

    QTemporaryDir dir;
    // Needs dir to be built first, so it must stay below it.
    test::ScopedEnv configHome{"XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(u"config"_s))};
};

TEST_F(RegistryStoreTest, DefaultStoreLivesInTheUsersConfigFolder)
{
    EXPECT_EQ(TRegistryStore::DefaultFileName(), FileName());
    TRegistryStore store;
    store.WriteString(HKCU, u"\\Software\\Jabber\\Corvax"_s, u"prefs_file"_s, u"/data/RILO.xml"_s);

    EXPECT_TRUE(QFileInfo::exists(FileName()));
    // The masked permissions must come out empty: neither the group nor others may read the
    // folder.
    EXPECT_EQ(QFileInfo(dir.filePath(u"config/rilo"_s)).permissions() & (QFile::ReadGroup | QFile::ReadOther),
        QFileDevice::Permissions());
}

TEST_F(RegistryStoreTest, WritesKeysAndValuesUnderTheSystemsNames)
{
    TRegistryStore store;
    store.WriteString(HKCU, u"\\Software\\Jabber\\Corvax"_s, u"prefs_file"_s, u"/home/u/RILO.xml"_s);
    store.WriteInteger(HKCU, u"\\Software\\Jabber\\Vexa\\Restart\\77"_s, u"priority"_s, 10);
    // An empty name addresses the key's default value, which the file writes as @ without quotes.
    store.WriteString(HKCU, u"\\Software\\Jabber\\Vexa\\Restart\\77"_s, QString(), u"default"_s);

    // Keys and values stand in the order of their first write, not sorted. Integers take eight
    // lower-case hex digits, so 10 becomes 0000000a, and a blank line closes each key. Backslashes
    // in a key path are written singly; the doubled ones here are C++ escapes.
    EXPECT_EQ(ReadBytes(FileName()),
        "[HKEY_CURRENT_USER\\Software\\Jabber\\Corvax]\n"
        "\"prefs_file\"=\"/home/u/RILO.xml\"\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Jabber\\Vexa\\Restart\\77]\n"
        "\"priority\"=dword:0000000a\n"
        "@=\"default\"\n"
        "\n");
}

TEST_F(RegistryStoreTest, KeyPathsAndNamesMatchWithoutRegardToCaseOrStraySeparators)
{
    TRegistryStore store;
    store.WriteString(HKCU, u"\\Software\\Jabber\\Corvax"_s, u"prefs_file"_s, u"x"_s);

    // A leading, trailing or doubled separator adds no empty path part, so each of these names the
    // same key.
    const QString spellings[] = {
        u"\\Software\\Jabber\\Corvax"_s,
        u"Software\\Jabber\\Corvax"_s,
        u"Software\\Jabber\\Corvax\\"_s,
        u"SOFTWARE\\\\jabber\\CORVAX"_s,
    };
    for (const QString& key : spellings) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(store.ReadString(HKCU, key, u"PREFS_FILE"_s), u"x"_s);
        EXPECT_TRUE(store.KeyExists(HKCU, key));
    }
    // Another root is another tree.
    EXPECT_FALSE(store.KeyExists(TRegistryRoot::LocalMachine, u"Software\\Jabber\\Corvax"_s));
    // Rewriting under another spelling keeps one value with the first spelling of the key.
    store.WriteString(HKCU, u"software\\jabber\\corvax"_s, u"Prefs_File"_s, u"y"_s);
    // One name in the list proves that the second write hit the old value; its first spelling
    // stays, like that of the key.
    EXPECT_EQ(store.GetValueNames(HKCU, u"Software\\Jabber\\Corvax"_s), QStringList{u"prefs_file"_s});
    EXPECT_EQ(store.ReadString(HKCU, u"Software\\Jabber\\Corvax"_s, u"prefs_file"_s), u"y"_s);
    EXPECT_TRUE(ReadBytes(FileName()).startsWith("[HKEY_CURRENT_USER\\Software\\Jabber\\Corvax]"));
}

TEST_F(RegistryStoreTest, TextAndIntegerValuesRoundTrip)
{
    struct Case {
        QString text;
    };
    // The empty text must come back as a present value, not as a missing one. The last text is
    // three backslashes, a quote, a backslash and the letter n: unescaping in separate passes
    // could turn its end into a line break.
    const Case cases[] = {
        {u""_s},
        {u"C:\\Program Files\\Rilo\\Rilo.exe \"%1\""_s},
        {u"two\nlines\r\nand\ttab"_s},
        {u"其他联系人 = [x]"_s},
        {u"\\\\\\\"\\n"_s},
    };
    TRegistryStore store;
    int i = 0;
    for (const Case& c : cases) {
        const QString name = u"v"_s + QString::number(i++);
        store.WriteString(HKCU, u"Test"_s, name, c.text);
    }
    // A second store object reads the file afresh.
    TRegistryStore reader(FileName());
    // Counts from 0 again so that the names v0 to v4 pair with the same texts as in the writing
    // loop.
    i = 0;
    for (const Case& c : cases) {
        const QString name = u"v"_s + QString::number(i++);
        EXPECT_EQ(reader.ReadString(HKCU, u"Test"_s, name), c.text) << name.toStdString();
    }

    // The smallest value is written as a subtraction because 2147483648 does not fit an int
    // literal.
    for (qint32 value : {0, 1, -1, 2147483647, -2147483647 - 1}) {
        store.WriteInteger(HKCU, u"Test"_s, u"n"_s, value);
        // The reader was made before these writes and has read the file already, yet it must see
        // each new value and not an old copy.
        EXPECT_EQ(reader.ReadInteger(HKCU, u"Test"_s, u"n"_s), value);
    }
}

TEST_F(RegistryStoreTest, ReadingAValueOfTheOtherKindOrAMissingOneGivesNothing)
{
    TRegistryStore store;
    store.WriteString(HKCU, u"K"_s, u"text"_s, u"1"_s);
    store.WriteInteger(HKCU, u"K"_s, u"number"_s, 1);

    // Kinds are not converted: the text 1 is no integer, and the integer 1 below is no text.
    EXPECT_FALSE(store.ReadInteger(HKCU, u"K"_s, u"text"_s));
    EXPECT_FALSE(store.ReadString(HKCU, u"K"_s, u"number"_s));
    EXPECT_FALSE(store.ReadString(HKCU, u"K"_s, u"missing"_s));
    EXPECT_FALSE(store.ReadString(HKCU, u"Missing"_s, u"text"_s));
    EXPECT_TRUE(store.ValueExists(HKCU, u"K"_s, u"NUMBER"_s));
    EXPECT_FALSE(store.ValueExists(HKCU, u"K"_s, u"missing"_s));

    // Writing the other kind replaces the value.
    store.WriteInteger(HKCU, u"K"_s, u"text"_s, 5);
    EXPECT_EQ(store.ReadInteger(HKCU, u"K"_s, u"text"_s), 5);
    EXPECT_FALSE(store.ReadString(HKCU, u"K"_s, u"text"_s));
}

TEST_F(RegistryStoreTest, KeysHaveSubKeysAndDeleteWithThem)
{
    TRegistryStore store;
    store.WriteString(HKCU, u"Software\\Jabber\\Vexa\\Restart\\1"_s, u"cwd"_s, u"/a"_s);
    store.WriteString(HKCU, u"Software\\Jabber\\Vexa\\Restart\\2"_s, u"cwd"_s, u"/b"_s);
    store.CreateKey(HKCU, u"Software\\Jabber\\Corvax"_s);
    // Shares its first letters with the Vexa key deleted below, so a delete that compared bare
    // text prefixes would take this key along.
    store.WriteString(HKCU, u"Software\\Jabber\\VexaOther"_s, u"x"_s, u"kept"_s);

    EXPECT_TRUE(store.KeyExists(HKCU, u"Software\\Jabber"_s)); // a parent exists with its sub-keys
    EXPECT_TRUE(store.KeyExists(HKCU, u"Software\\Jabber\\Corvax"_s)); // created empty
    // Only direct children are listed, once each and in order of appearance: Vexa has two keys
    // beneath it but shows up a single time.
    EXPECT_EQ(store.GetKeyNames(HKCU, u"Software\\Jabber"_s),
        (QStringList{u"Vexa"_s, u"Corvax"_s, u"VexaOther"_s}));
    EXPECT_EQ(store.GetKeyNames(HKCU, u"Software\\Jabber\\Vexa\\Restart"_s), (QStringList{u"1"_s, u"2"_s}));

    EXPECT_TRUE(store.DeleteKey(HKCU, u"software\\jabber\\vexa"_s));
    EXPECT_FALSE(store.KeyExists(HKCU, u"Software\\Jabber\\Vexa\\Restart\\1"_s));
    EXPECT_FALSE(store.KeyExists(HKCU, u"Software\\Jabber\\Vexa"_s));
    EXPECT_EQ(store.ReadString(HKCU, u"Software\\Jabber\\VexaOther"_s, u"x"_s), u"kept"_s);
    // The key is gone by now, and a delete that finds nothing reports false instead of throwing.
    EXPECT_FALSE(store.DeleteKey(HKCU, u"Software\\Jabber\\Vexa"_s));
    EXPECT_FALSE(store.DeleteKey(HKCU, u"\\"_s)); // never a whole root
    EXPECT_TRUE(store.KeyExists(HKCU, u"Software\\Jabber\\Corvax"_s));

    EXPECT_TRUE(store.DeleteValue(HKCU, u"Software\\Jabber\\VexaOther"_s, u"X"_s));
    EXPECT_FALSE(store.DeleteValue(HKCU, u"Software\\Jabber\\VexaOther"_s, u"x"_s));
    EXPECT_FALSE(store.ValueExists(HKCU, u"Software\\Jabber\\VexaOther"_s, u"x"_s));
}

TEST_F(RegistryStoreTest, ADamagedFileKeepsWhatStillReads)
{
    // Each bad line is dropped by itself and reading goes on. The dword 123456789 has nine digits,
    // one more than fits. The empty brackets end the current key, so the value after them belongs
    // nowhere and is not added to the key above. The repeated header continues the first one, and
    // the last header lacks its closing bracket.
    const QByteArray damaged = "\"orphan\"=\"before any key\"\r\n"
                               "[HKEY_CURRENT_USER\\Software\\Jabber\\Corvax]\r\n"
                               "\"prefs_file\"=\"/home/u/RILO.xml\"\r\n"
                               "garbage line\r\n"
                               "\"unterminated\"=\"abc\r\n"
                               "\"bad\"=dword:xyz\r\n"
                               "\"big\"=dword:123456789\r\n"
                               "; a comment\r\n"
                               "[]\r\n"
                               "\"lost\"=\"under no key\"\r\n"
                               "[HKEY_CURRENT_USER\\Software\\Jabber\\Corvax]\r\n"
                               "\"count\"=dword:ffffffff\r\n"
                               "[HKEY_CURRENT_USER\\Half";
    ASSERT_TRUE(test::WriteBytes(FileName(), damaged));

    TRegistryStore store;
    const QString key = u"Software\\Jabber\\Corvax"_s;
    EXPECT_EQ(store.ReadString(HKCU, key, u"prefs_file"_s), u"/home/u/RILO.xml"_s);
    // The eight hex digits are a 32-bit pattern read as signed, so ffffffff is -1.
    EXPECT_EQ(store.ReadInteger(HKCU, key, u"count"_s), -1);
    EXPECT_EQ(store.GetValueNames(HKCU, key), (QStringList{u"prefs_file"_s, u"count"_s}));

    // A change writes back a clean file with everything that read.
    store.WriteString(HKCU, key, u"added"_s, u"1"_s);
    // The two sections of the same key are merged into one and the CRLF line ends become plain
    // line feeds. The lines that did not read are gone from the file after this write.
    EXPECT_EQ(ReadBytes(FileName()),
        "[HKEY_CURRENT_USER\\Software\\Jabber\\Corvax]\n"
        "\"prefs_file\"=\"/home/u/RILO.xml\"\n"
        "\"count\"=dword:ffffffff\n"
        "\"added\"=\"1\"\n"
        "\n");
}

TEST_F(RegistryStoreTest, RefusesNamesThatAreNoKeyNames)
{
    TRegistryStore store;
    // The file is read line by line, so a line break inside a name would split its entry in two.
    EXPECT_THROW(store.WriteString(HKCU, u"Soft\nware"_s, u"v"_s, u"x"_s), ERegistryError);
    EXPECT_THROW(store.WriteString(HKCU, u"Software"_s, u"v\r"_s, u"x"_s), ERegistryError);
    EXPECT_THROW(store.CreateKey(HKCU, u"a\tb"_s), ERegistryError);
    // The names are checked before anything is written, so a refused call does not even create the
    // file.
    EXPECT_FALSE(QFileInfo::exists(FileName()));
}

// The file's inode: a write goes through a new file renamed over the old one.
ino_t FileIdentity(const QString& fileName)
{
    struct stat info {};
    // Gives 0 when the file cannot be examined. Callers must rule that out before comparing, or
    // two failures would look like one unchanged file.
    return ::stat(QFile::encodeName(fileName).constData(), &info) == 0 ? info.st_ino : 0;
}

TEST_F(RegistryStoreTest, WritingTheValueAKeyHoldsAlreadyLeavesTheFileAlone)
{
    TRegistryStore store;
    store.WriteString(HKCU, u"Software\\Corvax"_s, u"name"_s, u"a"_s);
    store.WriteInteger(HKCU, u"Software\\Corvax"_s, u"count"_s, 3);
    const ino_t written = FileIdentity(FileName());
    ASSERT_NE(written, 0u);

    // The name in another case still means the same value, so this counts as no change either.
    store.WriteString(HKCU, u"software\\corvax"_s, u"NAME"_s, u"a"_s);
    store.WriteInteger(HKCU, u"Software\\Corvax"_s, u"count"_s, 3);
    store.CreateKey(HKCU, u"Software\\Corvax"_s);
    EXPECT_EQ(FileIdentity(FileName()), written);

    // Another kind with the same text, or another text, is a change.
    store.WriteString(HKCU, u"Software\\Corvax"_s, u"count"_s, u"3"_s);
    // The old file still exists while its replacement is being made, so the two cannot share an
    // inode number.
    EXPECT_NE(FileIdentity(FileName()), written);
    EXPECT_EQ(store.ReadString(HKCU, u"Software\\Corvax"_s, u"count"_s), u"3"_s);
    EXPECT_FALSE(store.ReadInteger(HKCU, u"Software\\Corvax"_s, u"count"_s));
}

TEST_F(RegistryStoreTest, ABatchWritesItsChangesOnceAtItsEndAndReadsThemMeanwhile)
{
    TRegistryStore store;
    TRegistryStore other;
    store.WriteString(HKCU, u"Software\\Corvax"_s, u"kept"_s, u"yes"_s);
    store.Batch([&] {
        store.WriteString(HKCU, u"Software\\Corvax"_s, u"name"_s, u"a"_s);
        // The end of an inner batch must not write: the outer one is still open, and the other
        // store checks for the Vexa key below.
        store.Batch([&] { store.WriteInteger(HKCU, u"Software\\Vexa"_s, u"count"_s, 7); });
        EXPECT_TRUE(store.DeleteValue(HKCU, u"Software\\Corvax"_s, u"kept"_s));
        // The batching store reads its own pending changes, including a key made by the inner
        // batch.
        EXPECT_EQ(store.ReadString(HKCU, u"Software\\Corvax"_s, u"name"_s), u"a"_s);
        EXPECT_EQ(store.GetKeyNames(HKCU, u"Software"_s), (QStringList{u"Corvax"_s, u"Vexa"_s}));
        // Nothing reaches the file before the batch ends.
        EXPECT_EQ(other.ReadString(HKCU, u"Software\\Corvax"_s, u"kept"_s), u"yes"_s);
        EXPECT_FALSE(other.KeyExists(HKCU, u"Software\\Vexa"_s));
    });

    // The value deleted inside the batch is missing here and both new ones are present, so the
    // single write carries the final state.
    EXPECT_EQ(ReadBytes(FileName()),
        "[HKEY_CURRENT_USER\\Software\\Corvax]\n"
        "\"name\"=\"a\"\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Vexa]\n"
        "\"count\"=dword:00000007\n"
        "\n");
}

TEST_F(RegistryStoreTest, ABatchThatFailsKeepsTheChangesMadeBeforeTheFault)
{
    TRegistryStore store;
    // The second write throws out of the callback, so the third is not reached. The batch still
    // saves the first one and passes the exception on.
    EXPECT_THROW(store.Batch([&] {
        store.WriteString(HKCU, u"Software\\Corvax"_s, u"name"_s, u"a"_s);
        store.WriteString(HKCU, u"Soft\nware"_s, u"v"_s, u"x"_s);
        store.WriteString(HKCU, u"Software\\Corvax"_s, u"after"_s, u"b"_s);
    }),
        ERegistryError);

    TRegistryStore other;
    EXPECT_EQ(other.ReadString(HKCU, u"Software\\Corvax"_s, u"name"_s), u"a"_s);
    EXPECT_FALSE(other.ValueExists(HKCU, u"Software\\Corvax"_s, u"after"_s));
    // The store works on its own again.
    store.WriteInteger(HKCU, u"Software\\Corvax"_s, u"count"_s, 1);
    // The other store sees this write at once, so the failed batch did not leave the store holding
    // changes back.
    EXPECT_EQ(other.ReadInteger(HKCU, u"Software\\Corvax"_s, u"count"_s), 1);
}

TEST_F(RegistryStoreTest, AStoreThatCannotBeWrittenRaises)
{
    // The store's folder is a plain file.
    ASSERT_TRUE(test::WriteBytes(dir.filePath(u"blocked"_s)));
    // Making the store does not throw, as the trouble shows at the first write. A plain file in
    // the folder's place blocks even a root user, whom permission bits would not stop.
    TRegistryStore store(dir.filePath(u"blocked/registry.ini"_s));
    EXPECT_THROW(store.WriteString(HKCU, u"K"_s, u"v"_s, u"x"_s), ERegistryError);
    // The refused value must not linger in memory, or the store would report something the file
    // does not hold.
    EXPECT_FALSE(store.ReadString(HKCU, u"K"_s, u"v"_s));
    bool ran = false;
    // The batch fails before it calls the function, so no side effects of the callback happen for
    // changes that could not be saved.
    EXPECT_THROW(store.Batch([&] { ran = true; }), ERegistryError);
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace rilo
