/*
 * Checks reading, unpacking, installing and deleting skin packages against real files in a
 * temporary folder. Sound packages come from the project's generator; faulty ones are patched
 * afterwards, given hostile entry names, or put together by hand from Int32 and ZlibOf. The
 * SkinPackageTest cases call the routines for unpacking, entry names, lists and deleting directly,
 * while the SkinInstallTest cases go through InstallSkinPackage with preferences behind it.
 * Refusals are proved by comparing the file tree before and after the call, and by the toasts
 * collected in the fixture's ui, whose calls add up until they are cleared.
 */
#include "shell/preferences/skin_package_fixture.h"

#include "core/pref_controller.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace rilo::test {
namespace {

class SkinPackageTest : public SkinPackageFixture { };

// Writes a package whose header and index are given as they stand, with the data after them.
QString WriteRawPackage(const QString& file, const QByteArray& header, const QByteArray& rest = {})
{
    // A failed write is recorded but does not stop the helper: the path comes back all the same,
    // and the caller goes on with whatever is at that place.
    EXPECT_TRUE(WriteBytes(file, header + rest));
    return file;
}

// Lowest byte first, the order the package header uses: 2 becomes 02 00 00 00 and -1 becomes ff ff
// ff ff. The value is made unsigned before it is shifted, so the sign bit plays no part.
QByteArray Int32(qint32 value)
{
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>((static_cast<quint32>(value) >> shift) & 0xff);
    return bytes;
}

QByteArray ZlibOf(const QByteArray& plain)
{
    // qCompress puts a 4-byte length before the zlib stream.
    return qCompress(plain).mid(4);
}

TEST_F(SkinPackageTest, GoodPackageUnpacksEveryEntryByteForByteIntoItsFolder)
{
    const QString source = MakeSkinSource(u"Blue"_s, { u"蓝色"_s, u"preview.bmp"_s, u"false"_s, u"藍色"_s });
    const QString package = MakePackage(u"Blue.qsk"_s, source);

    // The result counts entries, not bytes: the description, the preview and the one main-window
    // picture make 3. The target folder does not exist yet; unpacking has to create it and its
    // MainForm sub-folder.
    EXPECT_EQ(ExtractSkinPackage(skinsRoot + u"Blue/"_s, package, &ui), 3);

    for (const QString& file : { u"SkinName.txt"_s, u"preview.bmp"_s, u"MainForm/Menu1.bmp"_s })
        EXPECT_EQ(ReadBytes(skinsRoot + u"Blue/"_s + file), ReadBytes(source + file)) << file.toStdString();
    // Guards the test itself: a preview that fitted into one block would leave the step from one
    // block to the next untried.
    EXPECT_GT(ReadBytes(source + u"preview.bmp"_s).size(), kSkinEntryBlock);
    EXPECT_TRUE(ui.calls.IsEmpty());
    // Nothing of the unpacking stays beside the skin.
    EXPECT_EQ(QDir(skinsRoot).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { u"Blue"_s });
}

TEST_F(SkinPackageTest, GeneratorWritesTheHeaderIndexAndOneZlibStreamPerEntry)
{
    const QString source = MakeSkinSource(u"Blue"_s, { u"蓝色"_s, u"预览.bmp"_s, u"false"_s, u"藍色"_s });
    const QByteArray package = ReadBytes(MakePackage(u"Blue.qsk"_s, source));

    ASSERT_GT(package.size(), 9);
    // The fixed part is 9 bytes: a length byte 3, the three letters it counts, the version 1, and
    // from offset 5 the index length as four little-endian bytes. The index text starts at offset
    // 9.
    EXPECT_EQ(package.left(5), QByteArray("\x03qvf\x01", 5));
    const qint32 length = qFromLittleEndian<qint32>(package.constData() + 5);
    const QStringList lines = SplitTextLines(AnsiToWide(package.mid(9, length)));
    ASSERT_EQ(lines.size(), 3);
    // The streams follow the index back to back in the order of its lines, with nothing between
    // them, so adding up the packed sizes gives the start of each. The check after the loop, that
    // the sum ends at the file's size, rules out stray bytes at the end.
    qint64 at = 9 + length;
    // The index stores backslashes although the source folder is read with forward slashes, and
    // its text is in the system code page, which is why a Chinese file name is among the entries.
    const QStringList names { u"MainForm\\Menu1.bmp"_s, u"SkinName.txt"_s, u"预览.bmp"_s };
    for (int i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].section(u'|', 0, 0), names[i]);
        // An index line is the name, a bar and the packed size. The size is that of the zlib
        // stream, not of the file it inflates to.
        const qint64 size = lines[i].section(u'|', 1).toLongLong();
        const QByteArray plain = ReadBytes(source + QString(names[i]).replace(u'\\', u'/'));
        // qUncompress takes the inflated size, big-endian, before the zlib stream.
        QByteArray sized(4, '\0');
        qToBigEndian<quint32>(static_cast<quint32>(plain.size()), sized.data());
        EXPECT_EQ(qUncompress(sized + package.mid(at, size)), plain) << names[i].toStdString();
        at += size;
    }
    EXPECT_EQ(at, package.size());
}

TEST_F(SkinPackageTest, HeaderFaultsGiveTheirResults)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        int result;
        bool toast;
    };
    const QByteArray index = "a.txt|" + QByteArray::number(ZlibOf("A").size()) + "\r\n";
    const QByteArray body = Int32(index.size()) + index + ZlibOf("A");
    // Fewer than five bytes are treated like a missing file: kSkinPackageNone and no toast. When
    // magic and version are both wrong, the version decides the result. The sizes are passed to
    // QByteArray because a literal with a zero byte, as in that case, would otherwise be cut at
    // the zero.
    const Case cases[] = {
        { "four bytes", QByteArray("\x03qvf", 4), kSkinPackageNone, false },
        { "wrong magic", QByteArray("\x03qvg\x01", 5) + body, kSkinPackageBadMagic, true },
        { "wrong magic length", QByteArray("\x04qvf\x01", 5) + body, kSkinPackageBadMagic, true },
        { "wrong version", QByteArray("\x03qvf\x02", 5) + body, kSkinPackageBadVersion, true },
        { "both wrong", QByteArray("\x03QVF\x00", 5) + body, kSkinPackageBadVersion, true },
        { "sound", QByteArray("\x03qvf\x01", 5) + body, 1, false },
    };
    for (const Case& c : cases) {
        ui.calls.Clear();
        const QString target = skinsRoot + u"Case"_s;
        // All cases share one target, so it is emptied first; otherwise an a.txt from another case
        // could answer the check for this one.
        QDir(target).removeRecursively();
        EXPECT_EQ(
            ExtractSkinPackage(target, WriteRawPackage(sources + u"Case.qsk"_s, c.bytes), &ui), c.result)
            << c.what;
        EXPECT_EQ(ui.calls.Of(u"ShowRiser"_s),
            c.toast ? QList<QStringList> { { BadPackageText() } } : QList<QStringList> {})
            << c.what;
        // The sound case returns 1 because it unpacks one entry, so the same number tells whether
        // the file must be there.
        EXPECT_EQ(QFileInfo::exists(target + u"/a.txt"_s), c.result == 1) << c.what;
    }
    EXPECT_EQ(ExtractSkinPackage(skinsRoot + u"Case"_s, sources + u"missing.qsk"_s, &ui), kSkinPackageNone);
}

// An index of 2 bytes holding just a line break is valid and yields 0 entries, without a toast and
// without creating the folder. An index length of 0 is a different matter: the bad packages below
// include it and expect a refusal.
TEST_F(SkinPackageTest, IndexWithoutLinesUnpacksNothing)
{
    const QString package
        = WriteRawPackage(sources + u"Empty.qsk"_s, QByteArray("\x03qvf\x01", 5) + Int32(2) + "\r\n");
    EXPECT_EQ(ExtractSkinPackage(skinsRoot + u"Empty"_s, package, &ui), 0);
    EXPECT_FALSE(QFileInfo::exists(skinsRoot + u"Empty"_s));
    EXPECT_TRUE(ui.calls.IsEmpty());
}

// Each damaged or hostile package is refused as a bad package with its toast, and nothing is
// written anywhere: not outside the skins root, not even the skin's own folder.
TEST_F(SkinPackageTest, BadPackagesAreRefusedWithNothingWritten)
{
    const QString source = MakeSkinSource(u"Blue"_s, { u"蓝色"_s, u"preview.bmp"_s, u"false"_s, u"藍色"_s });
    const QString payload = source + u"SkinName.txt"_s;
    // Zeros that inflate past one entry's bound, and five entries that pass the package's.
    const QString zeros = sources + u"zeros.bin"_s;
    const QString largeZeros = sources + u"large-zeros.bin"_s;
    for (const auto& [file, size] :
        { std::pair { zeros, kMaxSkinEntryBytes / 4 * 3 }, { largeZeros, kMaxSkinEntryBytes + 1 } }) {
        // Growing the new file with resize fills it with zeros without writing them from memory.
        // The file is closed when sparse goes out of scope at the end of each pass, before the
        // generator reads it.
        QFile sparse(file);
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly) && sparse.resize(size));
    }
    const QString escaped = dir.filePath(u"escaped.txt"_s);

    // The package is a function, not a path, because the cases all write the same Bad.qsk. Built
    // up front, only the last one would be left on disk; built in the loop, each is fresh when its
    // turn comes.
    struct Case {
        const char* what;
        std::function<QString()> package;
    };
    const auto withEntry = [&](const QString& name) {
        // The name is copied into the returned function, which runs long after the argument is
        // gone. The generator takes an extra entry as the name inside the package, an equals sign
        // and the file to pack.
        return [&, name] { return MakePackage(u"Bad.qsk"_s, source, { name + u'=' + payload }); };
    };
    // A good package patched after the generator wrote it.
    const auto patched = [&](std::function<void(QByteArray&)> patch) {
        // The patch is copied for the same reason as the name above: it runs later, when the loop
        // asks for the package.
        return [&, patch] {
            const QString package = MakePackage(u"Bad.qsk"_s, source);
            QByteArray bytes = ReadBytes(package);
            patch(bytes);
            EXPECT_TRUE(WriteBytes(package, bytes));
            return package;
        };
    };
    // Some names attack the index text: the line break in "stray" makes two lines of one, the
    // first without a size, and the bar in "escaped.txt|x" leaves "x|" and the real size as the
    // size text. Among the patches, truncate(12) keeps the 9 header bytes and 3 of the index,
    // truncate(7) keeps two of the four length bytes, and 0x7fffffff is a length that overflows 32
    // bits as soon as 9 is added.
    const Case cases[] = {
        { "parent folders", withEntry(u"..\\..\\..\\escaped.txt"_s) },
        { "parent folders after a folder", withEntry(u"MainForm\\..\\..\\..\\..\\escaped.txt"_s) },
        { "forward slashes", withEntry(u"../../../escaped.txt"_s) },
        { "absolute path", withEntry(escaped) },
        { "rooted backslash path", withEntry(u"\\escaped.txt"_s) },
        { "drive letter", withEntry(u"C:\\escaped.txt"_s) },
        { "drive-relative name", withEntry(u"C:escaped.txt"_s) },
        { "empty part", withEntry(u"MainForm\\\\escaped.txt"_s) },
        { "line without a size", withEntry(u"stray\r\nescaped.txt"_s) },
        { "size that is no number", withEntry(u"escaped.txt|x"_s) },
        { "entry inflating past its bound",
            [&] { return MakePackage(u"Bad.qsk"_s, source, { u"zeros.bin="_s + largeZeros }); } },
        { "entries inflating past the package's bound",
            [&] {
                // Each entry is three quarters of the entry bound and passes alone. Six of them
                // come to 4.5 times that bound, so it is their sum that has to be refused.
                QStringList entries;
                for (int i = 0; i < 6; ++i)
                    entries += u"zeros%1.bin="_s.arg(i) + zeros;
                return MakePackage(u"Bad.qsk"_s, source, entries);
            } },
        { "data shorter than the index says", patched([](QByteArray& bytes) { bytes.chop(1); }) },
        { "damaged data", patched([](QByteArray& bytes) {
             // The last byte belongs to the checksum that closes the last zlib stream. The data
             // before it still inflates correctly, so the damage shows only if the stream is
             // followed to its very end.
             bytes[bytes.size() - 1] = static_cast<char>(bytes.back() ^ 0x55);
         }) },
        { "negative index length", patched([](QByteArray& bytes) { bytes.replace(5, 4, Int32(-1)); }) },
        { "index length past the file",
            patched([](QByteArray& bytes) { bytes.replace(5, 4, Int32(0x7fffffff)); }) },
        { "index length 0", patched([](QByteArray& bytes) { bytes.replace(5, 4, Int32(0)); }) },
        { "index cut before its sizes", patched([](QByteArray& bytes) { bytes.truncate(12); }) },
        { "length cut short", patched([](QByteArray& bytes) { bytes.truncate(7); }) },
    };
    for (const Case& c : cases) {
        ui.calls.Clear();
        const QString package = c.package();
        // Taken after the package is built, so what the generator does cannot be mistaken for the
        // work of unpacking.
        const QSet<QString> before = Snapshot();
        EXPECT_EQ(ExtractSkinPackage(skinsRoot + u"Bad"_s, package, &ui), kSkinPackageBad) << c.what;
        EXPECT_EQ(ui.calls.Of(u"ShowRiser"_s), QList<QStringList> { { BadPackageText() } }) << c.what;
        EXPECT_EQ(Snapshot(), before) << c.what;
        EXPECT_FALSE(QFileInfo::exists(escaped)) << c.what;
    }
}

TEST_F(SkinPackageTest, BadPackageLeavesTheInstalledSkinOfItsNameAsItWas)
{
    const QString good = MakeBluePackage();
    ASSERT_EQ(ExtractSkinPackage(skinsRoot + u"Blue"_s, good, &ui), 3);
    const QSet<QString> before = Snapshot();
    const QByteArray preview = ReadBytes(skinsRoot + u"Blue/preview.bmp"_s);

    QByteArray bytes = ReadBytes(good);
    // The cut spoils only the end of the last stream; the entries before it are whole. Unpacking
    // straight into the installed folder would have overwritten files before meeting the fault.
    bytes.chop(3);
    ASSERT_TRUE(WriteBytes(good, bytes));
    EXPECT_EQ(ExtractSkinPackage(skinsRoot + u"Blue"_s, good, &ui), kSkinPackageBad);

    EXPECT_EQ(Snapshot(), before);
    // A snapshot holds paths only, so a file overwritten in place would not show there; the bytes
    // need a check of their own.
    EXPECT_EQ(ReadBytes(skinsRoot + u"Blue/preview.bmp"_s), preview);
}

TEST_F(SkinPackageTest, EntriesThroughLinksOutOfTheSkinsRootAreRefused)
{
    const QString outside = dir.filePath(u"outside"_s);
    ASSERT_TRUE(QDir().mkpath(outside));
    const QString package = MakeBluePackage();
    // A sub-folder of the skin, and the skin folder itself, leading out of the skins root.
    ASSERT_TRUE(QDir().mkpath(skinsRoot + u"Blue"_s));
    // Of the package's entries only MainForm\Menu1.bmp would pass through this link. The check for
    // SkinName.txt at the end shows that one such entry refuses the whole package, not just
    // itself.
    ASSERT_TRUE(QFile::link(outside, skinsRoot + u"Blue/MainForm"_s));
    ASSERT_TRUE(QFile::link(outside, skinsRoot + u"Linked"_s));

    EXPECT_EQ(ExtractSkinPackage(skinsRoot + u"Blue"_s, package, &ui), kSkinPackageBad);
    EXPECT_EQ(ExtractSkinPackage(skinsRoot + u"Linked"_s, package, &ui), kSkinPackageBad);
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(skinsRoot + u"Blue/SkinName.txt"_s));
}

TEST_F(SkinPackageTest, ExtractSkinEntryInflatesAcrossBlocksAndRefusesWhatIsNoStream)
{
    QByteArray plain;
    // Three full blocks and 17 bytes more, so the last block is a partly filled one.
    for (int i = 0; i < 3 * kSkinEntryBlock + 17; ++i)
        plain += static_cast<char>(i * 31 % 251);
    const QString target = skinsRoot + u"Entry/sub/file.bin"_s;
    const QByteArray data = ZlibOf(plain);

    // Here the result is the number of bytes written, unlike the entry count of
    // ExtractSkinPackage. The folders Entry and sub are created on the way.
    EXPECT_EQ(ExtractSkinEntry(target, &data), plain.size());
    EXPECT_EQ(ReadBytes(target), plain);

    EXPECT_EQ(ExtractSkinEntry(target, nullptr), kSkinEntryNoData);
    const QByteArray truncated = data.left(data.size() / 2);
    const QByteArray raw = "not a zlib stream";
    // The good call above put a file at this target. After a stream that breaks off or is none at
    // all, no file may be there, neither a partial one nor the earlier one.
    for (const QByteArray* bad : { &truncated, &raw }) {
        EXPECT_EQ(ExtractSkinEntry(target, bad), kSkinEntryBad);
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    // The third argument bounds the inflated size. One byte less than the data needs is enough to
    // refuse it and leave no file.
    EXPECT_EQ(ExtractSkinEntry(target, &data, plain.size() - 1), kSkinEntryBad);
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(SkinPackageTest, EntryNamesBecomePathsInsideTheSkinFolderOrAreRefused)
{
    EXPECT_EQ(SkinEntryPath(u"MainForm\\Menu1.bmp"_s), u"MainForm/Menu1.bmp"_s);
    EXPECT_EQ(SkinEntryPath(u"a b.bmp"_s), u"a b.bmp"_s);
    // Two leading dots are harmless in a longer name; what is refused is a part that consists of
    // dots alone, as in the list below.
    EXPECT_EQ(SkinEntryPath(u"..a.bmp"_s), u"..a.bmp"_s);
    // An empty result is the refusal, so callers must test for it before joining the path to a
    // folder. The trailing backslash in "a\" leaves an empty last part, and "C:x" is refused
    // although it has no separator.
    for (const QString& refused : { u""_s, u".."_s, u"."_s, u"a\\..\\b"_s, u"/etc/x"_s, u"\\x"_s, u"C:\\x"_s,
             u"C:x"_s, u"\\\\server\\share\\x"_s, u"a\\"_s, u"a\tb"_s })
        EXPECT_TRUE(SkinEntryPath(refused).isEmpty()) << refused.toStdString();
}

TEST_F(SkinPackageTest, TextSplitsAsTheSystemDoes)
{
    // Only the first separator counts; a text without one gives an empty string, not the whole
    // text.
    EXPECT_EQ(TextAfter(u"a|b|c"_s, u"|"_s), u"b|c"_s);
    EXPECT_EQ(TextAfter(u"abc"_s, u"|"_s), QString());
    // CR LF is one break, while a lone CR or LF is a break too. A break at the very end adds no
    // empty line, but an empty line in the middle is kept, so later lines do not move up.
    EXPECT_EQ(SplitTextLines(u"a\r\nb\rc\nd\r\n"_s), (QStringList { u"a"_s, u"b"_s, u"c"_s, u"d"_s }));
    EXPECT_EQ(SplitTextLines(u"a\n\nb"_s), (QStringList { u"a"_s, u""_s, u"b"_s }));
    EXPECT_TRUE(SplitTextLines(QString()).isEmpty());
}

TEST_F(SkinPackageTest, SkinListsRoundTripThroughThePreferencesAndStayParallel)
{
    auto prefs = Open();
    TSkinLists lists;
    lists.Append({ u"默认"_s, u"默認"_s, u"Default"_s, u"Default\\Default.jpg"_s, u"true"_s });
    // An old skin has no fourth line: the lists must not shift against each other.
    lists.Append({ u"旧的"_s, u""_s, u"Old"_s, u"Old\\old.bmp"_s, u"false"_s });
    lists.Append({ u"蓝色"_s, u"藍色"_s, u"Blue"_s, u"Blue\\preview.bmp"_s, u"false"_s });
    lists.Write(*prefs);

    // Read through a second controller, not the one that wrote the lists.
    const TSkinLists read = TSkinLists::Read(*Open());
    ASSERT_EQ(read.Count(), 3);
    EXPECT_EQ(read.At(0), lists.At(0));
    // The empty fourth name comes back as the skin's first name, so this entry is not compared
    // whole with what was appended.
    EXPECT_EQ(read.At(1).big5Name, u"旧的"_s);
    EXPECT_EQ(read.At(2), lists.At(2));
    EXPECT_EQ(read.flags, (QStringList { u"true"_s, u"false"_s, u"false"_s }));
}

TEST_F(SkinPackageTest, DeletingIsConfinedToPlainFolderNamesAndSparesDefault)
{
    for (const QString& folder : { u"Default"_s, u"Blue"_s })
        ASSERT_TRUE(WriteBytes(skinsRoot + folder + u"/SkinName.txt"_s, "x"));
    const QString outside = dir.filePath(u"outside/keep.txt"_s);
    ASSERT_TRUE(WriteBytes(outside, "keep"));
    const QSet<QString> before = Snapshot();

    // Blue exists at this point, so "Blue/.." is refused for its form and not because nothing is
    // there; followed, it would lead to the skins root itself. The built-in folder is spared in
    // either case of letters, and a missing folder also gives false.
    for (const QString& refused : { u"Default"_s, u"default"_s, u""_s, u".."_s, u"../outside"_s,
             u"..\\outside"_s, u"Blue/.."_s, dir.filePath(u"outside"_s), u"Missing"_s })
        EXPECT_FALSE(DeleteSkinFolder(skinsRoot, refused)) << refused.toStdString();
    EXPECT_EQ(Snapshot(), before);

    ASSERT_TRUE(QFile::link(dir.filePath(u"outside"_s), skinsRoot + u"Linked"_s));
    // Deleting a link takes away the link alone; the folder it leads to keeps its file.
    EXPECT_TRUE(DeleteSkinFolder(skinsRoot, u"Linked"_s));
    EXPECT_FALSE(QFileInfo(skinsRoot + u"Linked"_s).isSymLink());
    EXPECT_EQ(ReadBytes(outside), "keep");
}

TEST_F(SkinPackageTest, DeletingMovesTheFolderToTheUsersTrash)
{
    ASSERT_TRUE(WriteBytes(skinsRoot + u"Blue/SkinName.txt"_s, "blue"));
    EXPECT_TRUE(DeleteSkinFolder(skinsRoot, u"Blue"_s));
    EXPECT_FALSE(QFileInfo::exists(skinsRoot + u"Blue"_s));
    // The trash has two halves: files holds the folder itself and info the record that belongs to
    // it under the same name. Both must be there.
    EXPECT_EQ(ReadBytes(dir.filePath(u"data/Trash/files/Blue/SkinName.txt"_s)), "blue");
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(u"data/Trash/info/Blue.trashinfo"_s)));
}

TEST_F(SkinPackageTest, DeletingRemovesTheFolderWhenThereIsNoTrash)
{
    // The data home is a file: no trash can be made there.
    ASSERT_TRUE(WriteBytes(dir.filePath(u"nodata"_s), "file"));
    dataHome.Set(QFile::encodeName(dir.filePath(u"nodata"_s)));
    // The file lies in a sub-folder, so removing the skin has to work through nested folders.
    ASSERT_TRUE(WriteBytes(skinsRoot + u"Blue/MainForm/Menu1.bmp"_s, "blue"));

    EXPECT_TRUE(DeleteSkinFolder(skinsRoot, u"Blue"_s));
    EXPECT_FALSE(QFileInfo::exists(skinsRoot + u"Blue"_s));
    EXPECT_TRUE(QFileInfo::exists(skinsRoot));
    // Removed, not moved into a "trash" below the current folder.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(u"files/Blue"_s)));
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(u"info/Blue.trashinfo"_s)));
}

} // namespace
} // namespace rilo::test

namespace rilo::test {
namespace {

class SkinInstallTest : public SkinPackageFixture {
protected:
    TSkinInstall Install(const QString& package)
    {
        // Cleared first, so the toasts checked after a call come from that call alone.
        ui.calls.Clear();
        return InstallSkinPackage(skinsRoot, package, false, *prefs, &ui);
    }
    // Every file below the skins root with its bytes.
    QMap<QString, QByteArray> Skins() const
    {
        // Keys are relative to the skins root, such as "Blue/preview.bmp", since skinsRoot ends
        // with a slash. Comparing two of these maps finds changed bytes as well as added or lost
        // files, but an empty folder does not show.
        QMap<QString, QByteArray> files;
        QDirIterator it(skinsRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(path.mid(skinsRoot.size()), ReadBytes(path));
        }
        return files;
    }
    // Set while the test object is built, before SetUp runs, so it can rely on the base class's
    // members but not on what SetUp creates.
    std::unique_ptr<TPrefController> prefs = Open();
};

TEST_F(SkinInstallTest, TheBuiltInNameIsRefusedAndItsFolderLeftAsItWas)
{
    ASSERT_TRUE(WriteBytes(skinsRoot + u"Default/SkinName.txt"_s, "x\r\nd.bmp\r\ntrue\r\nx\r\n"));
    const QMap<QString, QByteArray> before = Skins();
    const QString blue = MakeBluePackage();
    for (const QString& name : { u"Default.qsk"_s, u"DEFAULT.qsk"_s }) {
        // The copied package is sound and describes the blue skin, so only its file name, from
        // which the skin folder is taken, can be the reason to refuse. QFile::copy does not
        // overwrite, and where file names ignore case both names are one file; hence the removal
        // at the end of each pass.
        ASSERT_TRUE(QFile::copy(blue, sources + name));
        const TSkinInstall install = Install(sources + name);
        EXPECT_TRUE(install.folder.isEmpty()) << name.toStdString();
        EXPECT_FALSE(install.added) << name.toStdString();
        EXPECT_EQ(ui.calls.Of(u"ShowRiser"_s), QList<QStringList> { { BadPackageText() } }) << name.toStdString();
        EXPECT_EQ(Skins(), before) << name.toStdString();
        QFile::remove(sources + name);
    }
    EXPECT_TRUE(TSkinLists::Read(*prefs).folders.isEmpty());
}

TEST_F(SkinInstallTest, AnInstalledSkinIsReplacedWholeOnlyByASoundPackageOfTheSameSkin)
{
    ASSERT_TRUE(Install(MakeBluePackage()).added);
    // A file no package contains: it must survive the refused installs and be gone after the
    // accepted one, which tells replacing the folder from unpacking over it.
    ASSERT_TRUE(WriteBytes(skinsRoot + u"Blue/Own/extra.bmp"_s, "kept until replaced"));
    const QMap<QString, QByteArray> installed = Skins();

    // A package of the name whose description is bad, or that describes another skin: refused,
    // the installed skin stays as it was (it used to be unpacked over, then deleted).
    const auto source = [this](const QStringList& lines) { return MakeSkinSource(u"Other"_s, lines, qRgb(1, 2, 3)); };
    // The third line must be a flag, and "maybe" is neither "true" nor "false".
    const QString broken = MakePackage(u"Blue.qsk"_s, source({ u"蓝色"_s, u"preview.bmp"_s, u"maybe"_s, u"藍色"_s }));
    EXPECT_FALSE(Install(broken).added);
    EXPECT_EQ(ui.calls.Of(u"ShowRiser"_s), QList<QStringList> { { BadPackageText() } });
    EXPECT_EQ(Skins(), installed);
    // The source folder is cleared so that the next package holds nothing left from this one.
    QDir(sources + u"Other"_s).removeRecursively();
    // The file name is still Blue.qsk, but the first line names another skin than the installed
    // one, and that is enough to refuse it.
    const QString other = MakePackage(u"Blue.qsk"_s, source({ u"红色"_s, u"preview.bmp"_s, u"false"_s, u"紅色"_s }));
    EXPECT_FALSE(Install(other).added);
    EXPECT_EQ(ui.calls.Of(u"ShowRiser"_s), QList<QStringList> { { BadPackageText() } });
    EXPECT_EQ(Skins(), installed);
    EXPECT_EQ(TSkinLists::Read(*prefs).folders, QStringList { u"Blue"_s });

    // A new version of the same skin takes the folder's place whole.
    QDir(sources + u"Other"_s).removeRecursively();
    const QString renewed = MakePackage(u"Blue.qsk"_s, source({ u"蓝色"_s, u"preview.bmp"_s, u"false"_s, u"藍色"_s }));
    // The folder is named but added stays false: the skin was replaced, not newly listed.
    const TSkinInstall install = Install(renewed);
    EXPECT_EQ(install.folder, u"Blue"_s);
    EXPECT_FALSE(install.added);
    EXPECT_TRUE(ui.calls.IsEmpty());
    EXPECT_FALSE(QFileInfo::exists(skinsRoot + u"Blue/Own/extra.bmp"_s));
    EXPECT_EQ(ReadBytes(skinsRoot + u"Blue/preview.bmp"_s), PreviewBytes(qRgb(1, 2, 3)));
    // Nothing of the work is left beside the skins.
    EXPECT_EQ(QDir(skinsRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { u"Blue"_s });
}

} // namespace
} // namespace rilo::test
