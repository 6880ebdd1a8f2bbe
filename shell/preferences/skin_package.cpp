/*
 * Unpacks skin packages, installs them as folders below a skins root, and keeps the preference
 * lists of skins in step with them. InstallSkinPackage drives the main path: ExtractSkinPackage
 * checks header, index and sizes, inflates the entries into a staging folder and moves them on,
 * then the description file is checked, the folder is renamed into place and a new skin is
 * appended to the lists. Names from a package or a description pass SkinEntryPath before they
 * become paths. ScanSkinFolders builds the entries from the folders themselves instead. Skins
 * roots are joined to names without a separator, so they must end in one.
 */
#include "shell/preferences/skin_package.h"

#include "core/pref_controller.h"
#include "core/session_context.h"
#include "platform/system_text.h"
#include "shell/main_window/main_skins.h"
#include "text/language_strings.h"
#include "ui/dockable_form.h"
#include "ui/public_function.h"
#include "ui/qe_utils.h"
#include "ui/skins.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zlib.h>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Four magic bytes followed by the version byte at index 4.
constexpr int kHeaderBytes = 5;

void Toast(TSessionUi* ui, const QString& text)
{
    if (ui)
        ui->ShowRiser(text);
}

void BadPackageToast(TSessionUi* ui)
{
    Toast(ui, LangStr("Options", "1332_fac"));
}

QString WithoutTrailingSeparator(QString folder)
{
    // The separator must go because the parent of "skins/Blue/" would come out as "skins/Blue"
    // itself and the staging folder would land inside the skin. A lone "/" is kept.
    while (folder.size() > 1 && (folder.endsWith(u'/') || folder.endsWith(u'\\')))
        folder.chop(1);
    return folder;
}

bool HasControlCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c == u'\x7f'; });
}

// One line of the index: the entry's path below the skin folder and the size of its data.
struct TIndexEntry {
    QString path;
    // Bytes the entry takes up in the package, that is its compressed size and not that of the
    // finished file.
    qint64 size = 0;
};

// The index lines as entries; nothing when a name is refused or a size is no positive
// number. Blank lines describe nothing and are passed over.
std::optional<std::vector<TIndexEntry>> ParseIndex(const QByteArray& index)
{
    std::vector<TIndexEntry> entries;
    for (const QString& line : SplitTextLines(AnsiToWide(index))) {
        if (line.isEmpty())
            continue;
        bool number = false;
        // For "MainForm\Menu1.bmp|1200" this gives 1200 and the path MainForm/Menu1.bmp. A line
        // without "|" leaves an empty text, and "a|5|6" leaves "5|6"; neither is a number, so both
        // refuse the index.
        const qint64 size = TextAfter(line, u"|"_s).toLongLong(&number, 10);
        const QString path = SkinEntryPath(TextBefore(line, u"|"_s));
        if (!number || size < 1 || path.isEmpty())
            return std::nullopt;
        entries.push_back({ path, size });
    }
    return entries;
}

// Moves every file below the staging folder into the target folder, replacing files there;
// false, nothing moved, when a file cannot be placed inside the target.
bool MoveStagedFiles(const QString& staging, const QString& target)
{
    // The skin folder itself must not lead elsewhere.
    if (QFileInfo(target).isSymLink() || !QDir().mkpath(target))
        return false;
    // Must follow mkpath, as the canonical path of a missing folder is empty. The closing "/"
    // keeps a sibling such as "Blue2" from passing as part of "Blue".
    const QString targetRoot = QFileInfo(target).canonicalFilePath() + u'/';
    std::vector<std::pair<QString, QString>> moves;
    // Hidden files are included because an entry name may begin with a dot. Folders are not
    // listed; they are made again when their files move.
    QDirIterator files(staging, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        const QString destination = target + u'/' + QDir(staging).relativeFilePath(source);
        // A link already in the skin folder must not carry an entry out of it.
        QString folder = QFileInfo(destination).absolutePath();
        // A missing folder has no canonical path, so the walk goes up to the nearest one that
        // exists. It ends at the target at the latest, which was made above.
        while (!QFileInfo::exists(folder))
            folder = QFileInfo(folder).absolutePath();
        if (!(QFileInfo(folder).canonicalFilePath() + u'/').startsWith(targetRoot))
            return false;
        const QFileInfo existing(destination);
        // A real folder cannot give way to a file. A link to a folder can, since the remove below
        // takes away the link itself.
        if (existing.isDir() && !existing.isSymLink())
            return false;
        moves.emplace_back(source, destination);
    }
    // The moves start after the checks have passed for the whole list, so a refusal above leaves
    // the files in the target as they were.
    for (const auto& [source, destination] : moves) {
        if (!QDir().mkpath(QFileInfo(destination).absolutePath()))
            return false;
        // QFile::rename does not overwrite, so an existing file has to go first.
        QFile::remove(destination);
        if (!QFile::rename(source, destination))
            return false;
    }
    return true;
}

// The entries of the package, read from the file after its header, inflated below the
// staging folder; kSkinPackageBad at the first fault.
int UnpackEntries(QFile& package, const std::vector<TIndexEntry>& entries, const QString& staging)
{
    // Running total of inflated bytes, which bounds the package as a whole beside the bound for
    // one entry.
    qint64 inflated = 0;
    for (const TIndexEntry& entry : entries) {
        // The data blocks follow one another in index order without marks between them, so the
        // reads must keep that order and start right after the index.
        const QByteArray data = package.read(entry.size);
        if (data.size() != entry.size)
            return kSkinPackageBad;
        // After 60 MiB of output the next entry may inflate to 4 MiB, what is left of 64, instead
        // of the usual 16.
        const qint64 limit = std::min(kMaxSkinEntryBytes, kMaxSkinPackageBytes - inflated);
        const qint64 written = ExtractSkinEntry(staging + u'/' + entry.path, &data, limit);
        if (written < 0)
            return kSkinPackageBad;
        inflated += written;
    }
    return static_cast<int>(entries.size());
}

qint32 LittleEndian32(const QByteArray& bytes)
{
    // The step through quint8 matters where char is signed: a byte of 0xFF would otherwise widen
    // to 0xFFFFFFFF and spoil the higher bytes. The bytes 10 01 00 00 (hex) give 272. The caller
    // ensures that four bytes are there.
    const auto byte = [&bytes](int i) { return static_cast<quint32>(static_cast<quint8>(bytes.at(i))); };
    return static_cast<qint32>(byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24));
}

int ExtractOpenedPackage(const QString& target, QFile& package)
{
    const QByteArray header = package.read(kHeaderBytes);
    if (header.size() != kHeaderBytes)
        return kSkinPackageNone;
    // The version is judged last: a file with both wrong is a wrong version.
    if (header.at(4) != 1)
        return kSkinPackageBadVersion;
    // The length is given as 4, and the escape ends before "q", which is no hex digit.
    if (header.left(4) != QByteArray("\x03qvf", 4))
        return kSkinPackageBadMagic;

    const QByteArray lengthBytes = package.read(4);
    if (lengthBytes.size() != 4)
        return kSkinPackageBad;
    const qint32 indexLength = LittleEndian32(lengthBytes);
    const qint64 left = package.size() - package.pos();
    // Tested before the read, so a false length cannot ask for more memory than the file holds. A
    // length with its top bit set arrives negative and fails the first test.
    if (indexLength < 1 || indexLength > kMaxSkinIndexBytes || indexLength > left)
        return kSkinPackageBad;
    const auto entries = ParseIndex(package.read(indexLength));
    if (!entries)
        return kSkinPackageBad;
    qint64 described = 0;
    for (const TIndexEntry& entry : *entries) {
        // Bounding the single size first also keeps the sum small: an index of 1 MiB cannot
        // describe enough entries of 16 MiB to overflow 64 bits.
        if (entry.size > kMaxSkinEntryBytes)
            return kSkinPackageBad;
        described += entry.size;
    }
    // Compared with what remains after the index. Surplus bytes behind the last entry are
    // tolerated.
    if (described > package.size() - package.pos())
        return kSkinPackageBad;
    // An index of blank lines only ends here with 0, before any folder is made and without a
    // toast.
    if (entries->empty())
        return 0;

    const QString parent = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(parent))
        return kSkinPackageBad;
    // Placed in the target's parent so that the later renames normally stay on one file system.
    // The folder is deleted when this object goes out of scope, on failure as on success.
    QTemporaryDir staging(parent + u"/.qsk-XXXXXX"_s);
    if (!staging.isValid())
        return kSkinPackageBad;
    const int count = UnpackEntries(package, *entries, staging.path());
    if (count < 0 || !MoveStagedFiles(staging.path(), target))
        return kSkinPackageBad;
    return count;
}

} // namespace

QString TextAfter(const QString& text, const QString& separator)
{
    // An absent separator and one with nothing behind it both give an empty text, so callers
    // cannot tell "a" from "a|".
    const qsizetype at = text.indexOf(separator);
    return at < 0 ? QString() : text.mid(at + separator.size());
}

QString SkinEntryPath(const QString& name)
{
    // The colon is refused anywhere in the name, which covers drive forms such as "C:\x".
    if (name.isEmpty() || HasControlCharacter(name) || name.contains(u':'))
        return QString();
    QString path = name;
    // Backslashes are turned before the remaining checks, so "\x" counts as absolute and "a\..\b"
    // is split into its parts.
    path.replace(u'\\', u'/');
    if (path.startsWith(u'/'))
        return QString();
    const QStringList parts = path.split(u'/');
    // split keeps empty parts, so "a//b" and "a/" are refused too.
    const bool refused = std::any_of(parts.begin(), parts.end(),
        [](const QString& part) { return part.isEmpty() || part == "."_L1 || part == ".."_L1; });
    return refused ? QString() : path;
}

qint64 ExtractSkinEntry(const QString& targetFile, const QByteArray* data, qint64 limit)
{
    if (!data)
        return kSkinEntryNoData;
    if (!QDir().mkpath(QFileInfo(targetFile).absolutePath()))
        return kSkinEntryBad;
    QFile file(targetFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return kSkinEntryBad;

    // The zeroed structure makes zlib use its default allocator and start without input.
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return kSkinEntryBad;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data->constData()));
    // The count is a uInt, so the data must fit into one; package entries are at most 16 MiB.
    stream.avail_in = static_cast<uInt>(data->size());
    std::array<char, kSkinEntryBlock> block {};
    qint64 written = 0;
    int status = Z_OK;
    // One round yields at most a block: 40000 bytes come as 16534, 16534 and 6932. When the input
    // runs out early, inflate can make no progress and returns an error instead of Z_OK, which
    // ends the loop and marks the stream as incomplete.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(block.data());
        stream.avail_out = static_cast<uInt>(block.size());
        status = inflate(&stream, Z_NO_FLUSH);
        const qint64 produced = static_cast<qint64>(block.size()) - stream.avail_out;
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        written += produced;
        // The limit is tested before the block is written, so the file does not grow past it.
        // Setting an error status leads both failures to the common cleanup below.
        if (written > limit || file.write(block.data(), produced) != produced) {
            status = Z_DATA_ERROR;
            break;
        }
    }
    inflateEnd(&stream);
    file.close();
    // Z_STREAM_END is the one sign of a complete stream. The file is closed before it is removed,
    // as some systems do not delete an open file.
    if (status != Z_STREAM_END) {
        file.remove();
        return kSkinEntryBad;
    }
    return written;
}

int ExtractSkinPackage(const QString& targetFolder, const QString& packageFile, TSessionUi* ui)
{
    if (!QFileInfo(packageFile).isFile())
        return kSkinPackageNone;
    const QString target = WithoutTrailingSeparator(targetFolder);
    QFile package(packageFile);
    if (!package.open(QIODevice::ReadOnly) || package.size() < kHeaderBytes)
        return kSkinPackageNone;
    const int result = ExtractOpenedPackage(target, package);
    // A missing or too short file gives 0 and stays without a toast; the negative results show it.
    if (result < 0)
        BadPackageToast(ui);
    return result;
}

QStringList SplitTextLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines += text.mid(start, i - start);
        // CR LF counts as one line end, so its LF is skipped: "a", CR LF, CR LF, "b" gives "a", an
        // empty line and "b".
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines += text.mid(start);
    return lines;
}

std::optional<QStringList> ReadSkinNameLines(const QString& file)
{
    QFile description(file);
    // A file that cannot be opened gives nothing, while an empty file gives an empty list.
    if (!description.open(QIODevice::ReadOnly))
        return std::nullopt;
    return SplitTextLines(AnsiToWide(description.readAll()));
}

bool WriteSkinNameLines(const QString& file, const QStringList& lines)
{
    // QSaveFile replaces the old file at commit, so a failed write leaves the old description in
    // place. commit also returns false after a write error, which is why the result of write is
    // not tested.
    QSaveFile description(file);
    if (!description.open(QIODevice::WriteOnly))
        return false;
    QString text;
    for (const QString& line : lines)
        text += line + u"\r\n"_s;
    description.write(WideToAnsi(text));
    return description.commit();
}

TSkinEntry SkinEntryOf(const QString& folder, const QStringList& lines)
{
    return TSkinEntry { lines.value(0), lines.value(3), folder, folder + u'\\' + lines.value(1),
        lines.value(2) };
}

TSkinLists TSkinLists::Read(const TPrefController& prefs)
{
    TSkinLists lists;
    prefs.GetStringList(u"skin_names"_s, lists.names);
    prefs.GetStringList(u"skin_big5_names"_s, lists.big5Names);
    prefs.GetStringList(u"allskin_path"_s, lists.folders);
    prefs.GetStringList(u"allskinimage_path"_s, lists.images);
    prefs.GetStringList(u"sysorcustom_list"_s, lists.flags);
    return lists;
}

TSkinEntry ShownSkinEntry(const TSkinEntry& entry)
{
    TSkinEntry shown = entry;
    // Both tests read the untouched entry: with one name empty both show the other, and with both
    // empty both show the folder.
    if (shown.name.isEmpty())
        shown.name = entry.big5Name.isEmpty() ? entry.folder : entry.big5Name;
    if (shown.big5Name.isEmpty())
        shown.big5Name = entry.name.isEmpty() ? entry.folder : entry.name;
    return shown;
}

bool TSkinLists::Write(TPrefController& prefs) const
{
    // Copies take the display names, so the lists in memory keep their empty names.
    QStringList shownNames = names;
    QStringList shownBig5Names = big5Names;
    for (qsizetype i = 0; i < shownNames.size(); ++i) {
        const TSkinEntry shown = ShownSkinEntry(At(static_cast<int>(i)));
        shownNames[i] = shown.name;
        // The Big5 list may be shorter than the name list, and At gives an empty name for the
        // missing part.
        if (i < shownBig5Names.size())
            shownBig5Names[i] = shown.big5Name;
    }
    // One write for the five lists: a failed one leaves none of them behind the others.
    return SavePrefsOrReport(nullptr, [&] {
        prefs.BeginUpdate();
        prefs.SetStringList(u"skin_names"_s, shownNames);
        prefs.SetStringList(u"skin_big5_names"_s, shownBig5Names);
        prefs.SetStringList(u"allskin_path"_s, folders);
        prefs.SetStringList(u"allskinimage_path"_s, images);
        prefs.SetStringList(u"sysorcustom_list"_s, flags);
        prefs.EndUpdate();
    });
}

void TSkinLists::Append(const TSkinEntry& entry)
{
    // Empty values are appended too, so that lists of equal length stay equal and an index keeps
    // meaning the same skin.
    names += entry.name;
    big5Names += entry.big5Name;
    folders += entry.folder;
    images += entry.image;
    flags += entry.flag;
}

TSkinEntry TSkinLists::At(int index) const
{
    return TSkinEntry { names.value(index), big5Names.value(index), folders.value(index), images.value(index),
        flags.value(index) };
}

QString SkinImageFile(const QString& skinsRoot, const QString& image)
{
    const QString path = SkinEntryPath(image);
    return path.isEmpty() ? QString() : ResolveNoCase(skinsRoot, path);
}

bool DeleteSkinFolder(const QString& skinsRoot, const QString& folderName)
{
    const QString name = PlainSkinName(folderName);
    if (name.isEmpty() || name.compare(QStringView(kBuiltInSkinName), Qt::CaseInsensitive) == 0)
        return false;
    const QString path = skinsRoot + name;
    const QFileInfo folder(path);
    // Tested before isDir, which follows a link and would lead to deleting the folder behind it.
    if (folder.isSymLink())
        return QFile::remove(path);
    if (!folder.isDir())
        return false;
    // Without a home trash the engine would "trash" into the current folder: remove instead.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const bool trash = !dataHome.isEmpty() && QDir().mkpath(dataHome + u"/Trash"_s);
    // If moving to the trash fails, the folder is removed for good.
    return (trash && QFile::moveToTrash(path)) || QDir(path).removeRecursively();
}

TSkinInstall InstallSkinPackage(const QString& skinsRoot, const QString& packageFile, bool traditional,
    TPrefController& prefs, TSessionUi* ui)
{
    TSkinInstall install;
    const QString fileName = QFileInfo(packageFile).fileName();
    // Cuts the four characters of the extension: "Blue.qsk" becomes the folder "Blue".
    const QString folder = PlainSkinName(fileName.left(fileName.size() - 4));
    // The built-in look is no folder a package may fill.
    if (folder.isEmpty() || folder.compare(QStringView(kBuiltInSkinName), Qt::CaseInsensitive) == 0) {
        BadPackageToast(ui);
        return install;
    }
    // From here on the result names the folder even if a later step refuses, so a caller has to
    // look at added to learn of a new entry.
    install.folder = folder;
    const QString target = skinsRoot + folder;

    // The package is unpacked and checked beside the skins; an installed skin is replaced only
    // by a whole one, and only by the same skin.
    if (skinsRoot.isEmpty() || !QDir().mkpath(skinsRoot)) {
        Toast(ui, u"无法安装皮肤：没有可写入的皮肤文件夹。"_s);
        return install;
    }
    QTemporaryDir staging(skinsRoot + u".qsk-XXXXXX"_s);
    if (!staging.isValid()) {
        BadPackageToast(ui);
        return install;
    }
    const QString stagedRoot = staging.path() + u'/';
    const QString staged = stagedRoot + folder;
    // A package that is no package at all leaves no description either, whose toast follows.
    if (ExtractSkinPackage(staged, packageFile, ui) == kSkinPackageBad)
        return install;

    const auto lines = ReadSkinNameLines(ResolveNoCase(staged + u'/', QString::fromLatin1(kSkinNameFile)));
    const QString preview
        = lines && lines->size() == 4 ? SkinImageFile(stagedRoot, folder + u'\\' + lines->at(1)) : QString();
    // A package needs exactly four lines, unlike a folder found by ScanSkinFolders, which may have
    // two. Past the check below, lines is known to hold four, and the at calls further down rely
    // on that.
    const bool flagKnown = lines && lines->size() == 4 && (lines->at(2) == "true"_L1 || lines->at(2) == "false"_L1);
    if (preview.isEmpty() || !QFileInfo(preview).isFile() || !flagKnown) {
        BadPackageToast(ui);
        return install;
    }
    const QFileInfo existing(target);
    // exists follows a link and is false for one that points nowhere, so the link is asked for
    // separately.
    if (existing.exists() || existing.isSymLink()) {
        const auto installed
            = ReadSkinNameLines(ResolveNoCase(target + u'/', QString::fromLatin1(kSkinNameFile)));
        // A folder without a readable or with an empty description does not block the install; one
        // whose first line differs does.
        if (installed && !installed->isEmpty() && installed->at(0) != lines->at(0)) {
            BadPackageToast(ui);
            return install;
        }
        // The old folder goes aside first and comes back if the new one cannot take its place.
        const QString aside = stagedRoot + u".old"_s;
        if (!QFile::rename(target, aside)) {
            BadPackageToast(ui);
            return install;
        }
        if (!QFile::rename(staged, target)) {
            QFile::rename(aside, target);
            BadPackageToast(ui);
            return install;
        }
    } else if (!QFile::rename(staged, target)) {
        BadPackageToast(ui);
        return install;
    }

    TSkinLists lists = TSkinLists::Read(prefs);
    // The name compared depends on the language form in use. A skin already listed has its files
    // replaced, but its entry in the lists stays as it was.
    const bool listed
        = traditional ? lists.big5Names.contains(lines->at(3)) : lists.names.contains(lines->at(0));
    if (listed)
        return install;
    install.added = SkinEntryOf(folder, *lines);
    lists.Append(*install.added);
    lists.Write(prefs);
    return install;
}

std::vector<TSkinEntry> ScanSkinFolders(
    const QString& skinsRoot, TSessionUi* ui, const TSkinSpaceCheck& hasSpace)
{
    return ScanSkinFolders(QStringList { skinsRoot }, ui, hasSpace);
}

std::vector<TSkinEntry> ScanSkinFolders(
    const QStringList& skinsRoots, TSessionUi* ui, const TSkinSpaceCheck& hasSpace)
{
    std::vector<std::pair<QString, QStringList>> described;
    for (const QString& skinsRoot : skinsRoots) {
        QStringList folders;
        ListSubfolders(skinsRoot, folders);
        // Drops folder names with two dots in a row anywhere, so "a..b" is left out as well.
        folders.removeIf([](const QString& folder) { return folder.contains(".."_L1); });
        for (const QString& folder : folders) {
            const QString file = ResolveNoCase(skinsRoot + folder + u'/', QString::fromLatin1(kSkinNameFile));
            auto lines = ReadSkinNameLines(file);
            if (!lines)
                continue;
            if (lines->size() == 2) {
                lines->append(u"false"_s);
                // The size of exactly what WriteSkinNameLines will write: "Blue", "p.jpg" and
                // "false" with their line ends make 20 bytes.
                const qint64 length = WideToAnsi(lines->join(u"\r\n"_s) + u"\r\n"_s).size();
                // The added flag stays in the lines even if nothing is written, so the skin still
                // appears in this listing.
                if (hasSpace(file, length))
                    WriteSkinNameLines(file, *lines);
                else
                    Toast(ui, LangStr("RiloMain", "103_msg"));
            }
            // A skin of a later root replaces the one of the same name found before.
            const auto same = std::find_if(described.begin(), described.end(),
                [&](const auto& known) { return known.first.compare(folder, Qt::CaseInsensitive) == 0; });
            if (same != described.end())
                described.erase(same);
            described.emplace_back(folder, *lines);
        }
    }
    std::vector<TSkinEntry> entries;
    // Two passes put system skins first and keep the order of finding within each group. A third
    // line other than exactly "true" or "false" leaves the skin out.
    for (const QString& flag : { u"true"_s, u"false"_s }) {
        for (const auto& [folder, lines] : described) {
            if (lines.value(2) == flag)
                entries.push_back(SkinEntryOf(folder, lines));
        }
    }
    return entries;
}

} // namespace rilo
