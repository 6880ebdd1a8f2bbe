#include "updater/launcher/zip_extractor.h"

#include "platform/system_text.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unzip.h>

using namespace Qt::StringLiterals;

namespace rilo::updater {

namespace {

constexpr int kReadStep = 2048;
// General-purpose flag: the name is UTF-8, else the code page of the system that made it.
constexpr quint32 kUtf8NameFlag = 0x800;
constexpr quint32 kFolderAttribute = 0x10;
// The maker's system in the high byte of VersionMadeBy; 3 is Unix, whose mode then stands in
// the high 16 bits of the external attributes.
constexpr quint32 kUnixMaker = 3;

unzFile Archive(void* handle)
{
    return static_cast<unzFile>(handle);
}

QString DecodeName(const QByteArray& bytes, quint32 flags)
{
    return (flags & kUtf8NameFlag) ? QString::fromUtf8(bytes) : AnsiToWide(bytes);
}

// The name below the first folder; empty for a name at the top level.
QString WithoutFirstFolder(const QString& name)
{
    const qsizetype slash = name.indexOf(u'/');
    return slash < 0 ? QString() : name.mid(slash + 1);
}

} // namespace

CZipExtractor::~CZipExtractor()
{
    Close();
}

bool CZipExtractor::Open(const QString& path)
{
    Close();
    if (path.isEmpty())
        return false;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    archive_ = unzOpen64(QFile::encodeName(absolute).constData());
    if (!archive_)
        return false;
    const QFileInfo info(absolute);
    outputFolder_ = info.absolutePath() + u'/' + info.completeBaseName();
    return true;
}

bool CZipExtractor::Close()
{
    if (archive_) {
        unzCloseCurrentFile(Archive(archive_));
        unzClose(Archive(archive_));
    }
    archive_ = nullptr;
    outputFolder_.clear();
    return true;
}

int CZipExtractor::GetEntryCount() const
{
    unz_global_info64 global {};
    if (!archive_ || unzGetGlobalInfo64(Archive(archive_), &global) != UNZ_OK)
        return 0;
    return int(global.number_entry);
}

bool CZipExtractor::GotoFirstEntry(const QString& extensionFilter)
{
    return GotoEntry(true, extensionFilter);
}

bool CZipExtractor::GotoNextEntry(const QString& extensionFilter)
{
    return GotoEntry(false, extensionFilter);
}

bool CZipExtractor::GotoEntry(bool first, const QString& extensionFilter)
{
    if (!archive_)
        return false;
    int result = first ? unzGoToFirstFile(Archive(archive_)) : unzGoToNextFile(Archive(archive_));
    while (result == UNZ_OK && !extensionFilter.isEmpty()) {
        ZipEntryInfo info;
        if (GetEntryInfo(info)
            && QFileInfo(info.Name).suffix().compare(extensionFilter, Qt::CaseInsensitive) == 0)
            break;
        result = unzGoToNextFile(Archive(archive_));
    }
    return result == UNZ_OK;
}

bool CZipExtractor::GetEntryInfo(ZipEntryInfo& info) const
{
    info = {};
    if (!archive_)
        return false;
    unz_file_info64 raw {};
    char name[261] = {};
    char comment[256] = {};
    if (unzGetCurrentFileInfo64(
            Archive(archive_), &raw, name, sizeof name - 1, nullptr, 0, comment, sizeof comment - 1)
        != UNZ_OK)
        return false;
    info.Name = DecodeName(QByteArray(name), quint32(raw.flag)).replace(u'\\', u'/');
    info.Comment = DecodeName(QByteArray(comment), quint32(raw.flag));
    info.VersionMadeBy = quint32(raw.version);
    info.VersionNeeded = quint32(raw.version_needed);
    info.Flags = quint32(raw.flag);
    info.Method = quint32(raw.compression_method);
    info.DosDateTime = quint32(raw.dosDate);
    info.Crc32 = quint32(raw.crc);
    info.CompressedSize = quint32(raw.compressed_size);
    info.UncompressedSize = quint32(raw.uncompressed_size);
    info.InternalAttributes = quint32(raw.internal_fa);
    info.ExternalAttributes = quint32(raw.external_fa);
    info.IsFolder = (info.ExternalAttributes & kFolderAttribute) != 0 || info.Name.endsWith(u'/');
    return true;
}

bool CZipExtractor::SetOutputFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isDir())
        return false;
    outputFolder_ = path;
    return CreateFolderTree(path);
}

bool CZipExtractor::IsSafeEntryName(const QString& name)
{
    QStringList parts = QString(name).replace(u'\\', u'/').split(u'/');
    // A folder entry ends with "/".
    if (parts.size() > 1 && parts.last().isEmpty())
        parts.removeLast();
    const bool driveLetter = name.size() >= 2 && name.at(1) == u':' && name.at(0).isLetter();
    if (name.isEmpty() || driveLetter)
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part == u".."_s)
            return false;
    }
    return true;
}

bool CZipExtractor::CheckEntryNames(QString* refusedName)
{
    for (bool more = GotoFirstEntry(); more; more = GotoNextEntry()) {
        ZipEntryInfo info;
        if (!GetEntryInfo(info) || !IsSafeEntryName(info.Name)) {
            if (refusedName)
                *refusedName = info.Name;
            return false;
        }
    }
    return true;
}

bool CZipExtractor::ExtractAll(bool ignorePaths, QStringList* failedNames)
{
    if (!archive_ || outputFolder_.isEmpty() || !CreateFolderTree(outputFolder_) || GetEntryCount() == 0
        || !GotoFirstEntry())
        return false;
    bool allWritten = true;
    do {
        if (ExtractEntry(outputFolder_, ignorePaths) == TEntryResult::Failed) {
            allWritten = false;
            ZipEntryInfo info;
            GetEntryInfo(info);
            if (failedNames)
                failedNames->append(info.Name);
        }
    } while (GotoNextEntry());
    return allWritten;
}

CZipExtractor::TEntryResult CZipExtractor::ExtractEntry(
    const QString& folder, bool ignorePaths, const QString& newName)
{
    ZipEntryInfo info;
    if (!archive_ || !GetEntryInfo(info) || !IsSafeEntryName(info.Name))
        return TEntryResult::Failed;
    const QString into = folder.isEmpty() ? outputFolder_ : folder;
    if (!CreateFolderTree(into))
        return TEntryResult::Failed;
    // A folder entry is made whole, its first folder included, in the output folder.
    if (info.IsFolder)
        return CreateFolderTree(outputFolder_ + u'/' + info.Name) ? TEntryResult::Extracted
                                                                  : TEntryResult::Failed;

    QString name = info.Name;
    if (ignorePaths)
        name = QFileInfo(name).fileName();
    const QString below = WithoutFirstFolder(name);
    if (below.isEmpty())
        return TEntryResult::NotExtracted;
    const QString target = into + u'/' + (newName.isEmpty() ? below : newName);
    if (!CreateParentFolder(target) || !WriteEntry(target, info))
        return TEntryResult::Failed;
    return SetFileTimeFromDos(target, info.DosDateTime) ? TEntryResult::Extracted : TEntryResult::Failed;
}

bool CZipExtractor::WriteEntry(const QString& target, const ZipEntryInfo& info)
{
    // The file takes the target's name only when it is whole, so a failure never leaves a
    // half-written program file behind.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const quint32 mode = info.ExternalAttributes >> 16;
    if ((info.VersionMadeBy >> 8) == kUnixMaker && (mode & 0777) != 0)
        ::fchmod(file.handle(), mode & 0777);
    if (unzOpenCurrentFile(Archive(archive_)) != UNZ_OK)
        return false;
    char buffer[kReadStep];
    int read = 0;
    bool written = true;
    while (written && (read = unzReadCurrentFile(Archive(archive_), buffer, kReadStep)) > 0) {
        if (notify_)
            notify_(quint32(read));
        written = file.write(buffer, read) == read;
    }
    // Closing checks the entry's CRC once it was read to its end.
    const bool intact = unzCloseCurrentFile(Archive(archive_)) == UNZ_OK;
    return written && read == 0 && intact && file.commit();
}

QByteArray CZipExtractor::ReadEntry(qsizetype maxBytes)
{
    if (!archive_ || unzOpenCurrentFile(Archive(archive_)) != UNZ_OK)
        return {};
    QByteArray bytes(maxBytes, Qt::Uninitialized);
    const int read = unzReadCurrentFile(Archive(archive_), bytes.data(), unsigned(maxBytes));
    unzCloseCurrentFile(Archive(archive_));
    if (read < 0)
        return {};
    bytes.truncate(read);
    return bytes;
}

bool CreateFolderTree(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.exists())
        return info.isDir();
    return QDir().mkpath(path);
}

bool CreateParentFolder(const QString& filePath)
{
    const qsizetype slash = filePath.lastIndexOf(u'/');
    return slash > 0 && CreateFolderTree(filePath.left(slash));
}

namespace {

bool RenamePath(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// What one move changed, so that it can be undone.
struct TMoveStep {
    QString Target;
    // Where the file that stood at the target went; empty when there was none.
    QString Kept;
    // The new file reached the target.
    bool Placed = false;
};

// The journal of a move in progress: one line for each folder made ("D name") and each file
// added where none stood ("F name"), written before the change it names, and "C" once every
// new file is in place.
class TMoveJournal {
public:
    explicit TMoveJournal(const QString& path)
        : file_(path)
    {
    }
    bool Open() { return file_.open(QIODevice::WriteOnly | QIODevice::Truncate); }
    bool Add(char kind, const QString& relative) { return Write(QByteArray(1, kind) + ' ' + relative.toUtf8() + '\n'); }
    bool Commit() { return Write("C\n"); }
    // The move is complete (or undone): the journal goes.
    bool Finish()
    {
        file_.close();
        return file_.remove();
    }

private:
    bool Write(const QByteArray& line) { return file_.write(line) == line.size() && file_.flush(); }

    QFile file_;
};

QString KeptFolderOf(const QString& from)
{
    return from + u".replaced"_s;
}

QString JournalOf(const QString& from)
{
    return from + u".journal"_s;
}

// What a journal says: the files and folders the move added, and whether it completed.
struct TJournalRead {
    QStringList AddedFiles;
    QStringList MadeFolders;
    bool Committed = false;
};

TJournalRead ReadJournal(QFile& journal)
{
    TJournalRead read;
    while (!journal.atEnd()) {
        const QString line = QString::fromUtf8(journal.readLine()).chopped(1);
        if (line == u"C"_s) {
            read.Committed = true;
            continue;
        }
        // Only names inside the folder: the journal is the program's own, but a damaged one
        // must not reach outside it.
        const QString relative = line.mid(2);
        if (relative.isEmpty() || relative.startsWith(u'/') || relative.split(u'/').contains(u".."_s))
            continue;
        if (line.startsWith(u"D "_s))
            read.MadeFolders.append(relative);
        else if (line.startsWith(u"F "_s))
            read.AddedFiles.append(relative);
    }
    return read;
}

} // namespace

bool RepairInterruptedMove(const QString& from, const QString& to)
{
    const QString kept = KeptFolderOf(from);
    QFile journal(JournalOf(from));
    TJournalRead read;
    if (journal.exists()) {
        if (!journal.open(QIODevice::ReadOnly))
            return false;
        read = ReadJournal(journal);
        journal.close();
    }
    if (!read.Committed && (journal.exists() || QFileInfo::exists(kept))) {
        qWarning().noquote() << "Update: an installation was cut short; the previous files are put back";
        bool restored = true;
        QDirIterator keptFiles(kept, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (keptFiles.hasNext()) {
            const QString path = keptFiles.next();
            const QString target = to + path.mid(kept.size());
            if (!CreateParentFolder(target) || !RenamePath(path, target)) {
                qWarning().noquote() << "Update: an old file could not be put back; it is kept in" << path;
                restored = false;
            }
        }
        for (const QString& relative : read.AddedFiles) {
            const QString target = to + u'/' + relative;
            if (QFileInfo(target).isFile() && !QFile::remove(target)) {
                qWarning().noquote() << "Update: a file the installation added could not be removed:" << target;
                restored = false;
            }
        }
        for (auto folder = read.MadeFolders.crbegin(); folder != read.MadeFolders.crend(); ++folder)
            QDir().rmdir(to + u'/' + *folder);
        if (!restored)
            return false;
    }
    // Nothing left to undo: what the move set aside is no longer needed.
    QDir(kept).removeRecursively();
    return !journal.exists() || journal.remove();
}

bool MoveFolderTree(const QString& from, const QString& to, QStringList* failedNames,
    const std::function<void()>& beforeStep)
{
    // The files it replaces are kept beside the staging folder until every new one is in
    // place; on any failure they go back, so the installation is never half old, half new.
    const QString kept = KeptFolderOf(from);
    const auto step = [&beforeStep] {
        if (beforeStep)
            beforeStep();
    };
    // An installation cut short is undone first, so that none of the old files is lost.
    if (!RepairInterruptedMove(from, to)) {
        if (failedNames)
            failedNames->append(KeptFolderOf(from).mid(from.lastIndexOf(u'/') + 1));
        return false;
    }
    TMoveJournal journal(JournalOf(from));
    step();
    if (!journal.Open()) {
        if (failedNames)
            failedNames->append(JournalOf(from).mid(from.lastIndexOf(u'/') + 1));
        return false;
    }

    QStringList names;
    QDirIterator entries(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (entries.hasNext())
        names.append(entries.next().mid(from.size() + 1));
    // Parents before their contents, in one order every time.
    names.sort();

    QStringList madeFolders;
    std::vector<TMoveStep> steps;
    const auto makeFolder = [&](const QString& path) {
        QStringList missing;
        for (QString folder = path; !QFileInfo::exists(folder); folder = QFileInfo(folder).path())
            missing.prepend(folder);
        for (const QString& folder : missing) {
            if (!journal.Add('D', folder.mid(to.size() + 1)))
                return false;
        }
        if (!missing.isEmpty())
            step();
        if (!CreateFolderTree(path))
            return false;
        madeFolders += missing;
        return true;
    };
    QString failedName;
    for (const QString& relative : names) {
        const QString source = from + u'/' + relative;
        const QString target = to + u'/' + relative;
        if (QFileInfo(source).isDir() && !QFileInfo(source).isSymLink()) {
            if (!makeFolder(target)) {
                failedName = relative;
                break;
            }
            continue;
        }
        TMoveStep& move = steps.emplace_back();
        move.Target = target;
        if (!makeFolder(QFileInfo(target).path())) {
            failedName = relative;
            break;
        }
        const QFileInfo old(target);
        if (old.exists() || old.isSymLink()) {
            // Only a file is replaced; a folder where a file goes fails the installation.
            const QString keptPath = kept + u'/' + relative;
            if (old.isDir() && !old.isSymLink()) {
                failedName = relative;
                break;
            }
            move.Kept = keptPath;
            step();
            if (!CreateParentFolder(keptPath) || !RenamePath(target, keptPath)) {
                move.Kept.clear();
                failedName = relative;
                break;
            }
        } else if (!journal.Add('F', relative)) {
            failedName = relative;
            break;
        }
        step();
        if (!RenamePath(source, target)) {
            failedName = relative;
            break;
        }
        move.Placed = true;
    }
    if (failedName.isEmpty()) {
        // Complete: from the journal's last line on, the new installation stands.
        step();
        if (journal.Commit()) {
            step();
            QDir(kept).removeRecursively();
            step();
            journal.Finish();
            return true;
        }
        failedName = JournalOf(from).mid(from.lastIndexOf(u'/') + 1);
    }

    if (failedNames)
        failedNames->append(failedName);
    // Undone newest first: each new file goes back to the staging folder, the old one back in.
    bool restored = true;
    for (auto undo = steps.rbegin(); undo != steps.rend(); ++undo) {
        const QString relative = undo->Target.mid(to.size() + 1);
        if (undo->Placed && !RenamePath(undo->Target, from + u'/' + relative))
            restored = QFile::remove(undo->Target) && restored;
        if (!undo->Kept.isEmpty() && !RenamePath(undo->Kept, undo->Target)) {
            restored = false;
            qWarning().noquote() << "Update: the old file" << relative << "could not be put back; it is kept in"
                                 << undo->Kept;
        }
    }
    for (auto folder = madeFolders.crbegin(); folder != madeFolders.crend(); ++folder)
        QDir().rmdir(*folder);
    if (restored) {
        journal.Finish();
        QDir(kept).removeRecursively();
    }
    return false;
}

bool SetFileTimeFromDos(const QString& path, quint32 dosDateTime)
{
    const quint32 date = dosDateTime >> 16;
    const quint32 time = dosDateTime & 0xFFFF;
    const QDateTime local(QDate(int(date >> 9) + 1980, int((date >> 5) & 0x0F), int(date & 0x1F)),
        QTime(int(time >> 11), int((time >> 5) & 0x3F), int(time & 0x1F) * 2), Qt::LocalTime);
    if (!local.isValid())
        return false;
    const timespec times[2] = { { 0, UTIME_OMIT }, { time_t(local.toSecsSinceEpoch()), 0 } };
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

} // namespace rilo::updater
