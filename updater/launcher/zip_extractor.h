#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace rilo::updater {

// What CZipExtractor::GetEntryInfo tells of the current entry. Name uses "/" between its
// folders whatever the archive used.
struct ZipEntryInfo {
    QString Name;
    QString Comment;
    quint32 VersionMadeBy = 0;
    quint32 VersionNeeded = 0;
    quint32 Flags = 0;
    quint32 Method = 0;
    // Date in the high 16 bits, time in the low 16 bits, local time.
    quint32 DosDateTime = 0;
    quint32 Crc32 = 0;
    quint32 CompressedSize = 0;
    quint32 UncompressedSize = 0;
    quint32 InternalAttributes = 0;
    quint32 ExternalAttributes = 0;
    bool IsFolder = false;
};

// The update package as an archive to install: every file entry lands in the output folder
// without the first folder of its name, with the entry's time.
class CZipExtractor {
public:
    // Called with the count of bytes just extracted, before they are written.
    using TNotify = std::function<void(quint32 bytes)>;

    enum class TEntryResult {
        Extracted,
        // A file at the top level of the archive: packages keep their files in one top
        // folder, so such an entry is not installed.
        NotExtracted,
        Failed,
    };

    CZipExtractor() = default;
    ~CZipExtractor();
    CZipExtractor(const CZipExtractor&) = delete;
    CZipExtractor& operator=(const CZipExtractor&) = delete;

    // Closes any open archive and opens the file; the output folder becomes its path without
    // the extension.
    bool Open(const QString& path);
    bool Close();
    bool IsOpen() const { return archive_ != nullptr; }

    int GetEntryCount() const;
    // With a filter, moves on to the first (next) entry of that extension, ignoring case.
    bool GotoFirstEntry(const QString& extensionFilter = {});
    bool GotoNextEntry(const QString& extensionFilter = {});
    bool GetEntryInfo(ZipEntryInfo& info) const;

    // Refuses a path that exists and is not a folder; creates the folder.
    bool SetOutputFolder(const QString& path);
    const QString& OutputFolder() const { return outputFolder_; }
    void SetNotifyWindow(TNotify notify) { notify_ = std::move(notify); }

    // Whether every entry's name stays inside the folder it is extracted into: a name with a
    // ".." or empty folder, an absolute name or a drive letter is refused. The first refused
    // name goes to refusedName.
    bool CheckEntryNames(QString* refusedName = nullptr);

    // Extracts every entry into the output folder; true when every entry to install was
    // written (entries at the top level are not installed and do not count). The names of
    // the entries that failed go to failedNames.
    bool ExtractAll(bool ignorePaths, QStringList* failedNames = nullptr);
    // Extracts the current entry into the folder (the output folder when empty), under newName
    // when one is given, else under its name without its first folder.
    TEntryResult ExtractEntry(const QString& folder, bool ignorePaths, const QString& newName = {});
    // At most maxBytes of the current entry's content; empty on failure.
    QByteArray ReadEntry(qsizetype maxBytes);

    // A name is safe when no part of it can reach outside the folder it is joined to.
    static bool IsSafeEntryName(const QString& name);

private:
    bool GotoEntry(bool first, const QString& extensionFilter);
    bool WriteEntry(const QString& target, const ZipEntryInfo& info);

    void* archive_ = nullptr;
    QString outputFolder_;
    TNotify notify_;
};

// Creates the folder and its parents; true when the path is a folder afterwards.
bool CreateFolderTree(const QString& path);
// Creates the folder a file path lies in.
bool CreateParentFolder(const QString& filePath);
// Moves every file and folder below the folder "from" to the same place below "to", replacing
// the files that are there: all of them or none. The files replaced wait in the folder
// "from" + ".replaced", and the files and folders it adds are listed in the journal "from" +
// ".journal", until every new file is in place; the journal's last line completes the move. When
// one cannot be moved, the moved ones go back to "from", the replaced ones back into place and
// the folders made are removed. An installation cut short is undone first
// (RepairInterruptedMove). The relative name that could not be moved goes to failedNames. True
// when all were moved. beforeStep runs before every change on disk (tests end the move there).
bool MoveFolderTree(const QString& from, const QString& to, QStringList* failedNames = nullptr,
    const std::function<void()>& beforeStep = {});
// Undoes a MoveFolderTree from "from" to "to" that was cut short (the program ended half way):
// the files it replaced go back, the files and folders it added go, so that "to" is whole old
// again. What a completed move left behind is only removed. True when nothing is left to undo.
bool RepairInterruptedMove(const QString& from, const QString& to);
// Gives the file the DOS date and time (local time) as its modification time.
bool SetFileTimeFromDos(const QString& path, quint32 dosDateTime);

} // namespace rilo::updater
