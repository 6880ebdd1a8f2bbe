#pragma once

// Skin packages (".qsk"), the description file "SkinName.txt" of a skin folder, and the five
// parallel preference lists that record the installed skins.
//
// A package, little-endian: byte 3, "qvf", version byte 1, the index length L (32-bit signed),
// L bytes of index text (code-page lines "name|size"), then each entry's data in index order:
// one zlib stream per entry, inflating to the file of that name below the skin folder.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace rilo {

class TPrefController;
class TSessionUi;

// ExtractSkinPackage's results besides the number of entries.
inline constexpr int kSkinPackageNone = 0; // missing or shorter than 5 bytes
inline constexpr int kSkinPackageBadMagic = -1;
inline constexpr int kSkinPackageBadVersion = -2;
// An unsafe entry name, sizes the file does not hold, data that is no zlib stream or that
// inflates past the bounds below: nothing of the package is written.
inline constexpr int kSkinPackageBad = -3;

// ExtractSkinEntry's results besides the file's size.
inline constexpr qint64 kSkinEntryNoData = -1;
inline constexpr qint64 kSkinEntryBad = -2;

// Skins are pictures of a few hundred kilobytes; anything far larger is a damaged or hostile
// package, refused before it fills the disk or the memory.
inline constexpr qint64 kMaxSkinEntryBytes = 16 * 1024 * 1024;
inline constexpr qint64 kMaxSkinPackageBytes = 64 * 1024 * 1024;
inline constexpr qint32 kMaxSkinIndexBytes = 1024 * 1024;

// Entries are inflated in blocks of this many bytes.
inline constexpr int kSkinEntryBlock = 16534;

// The description file of a skin folder.
inline constexpr char kSkinNameFile[] = "SkinName.txt";

// The text after the first separator; empty when the separator is absent.
QString TextAfter(const QString& text, const QString& separator);

// An entry name ("MainForm\Menu1.bmp") as a path relative to the skin folder with "/"
// between its parts; empty (refused) for an empty name, an absolute or drive form, an empty,
// "." or ".." part, or control characters.
QString SkinEntryPath(const QString& name);

// Inflates the zlib stream into the file (its folders made as needed, the file replaced):
// the file's size; kSkinEntryNoData without data; kSkinEntryBad, the file removed, when the
// data is no complete stream or inflates past the limit.
qint64 ExtractSkinEntry(const QString& targetFile, const QByteArray* data, qint64 limit = kMaxSkinEntryBytes);

// Unpacks the package into the folder (made as needed; files already there are replaced):
// the number of entries, or one of the results above. The entries are unpacked beside the
// folder first and moved in only when the whole package was sound. Bad magic, version or
// package show the toast Options/1332_fac.
int ExtractSkinPackage(const QString& targetFolder, const QString& packageFile, TSessionUi* ui);

// The lines of a text as the system splits them (CR LF, CR or LF; a last line end adds no
// empty line).
QStringList SplitTextLines(const QString& text);
// The description's lines (system code page); nothing when the file cannot be read.
std::optional<QStringList> ReadSkinNameLines(const QString& file);
// Writes the lines, each ended by CR LF, in the system code page.
bool WriteSkinNameLines(const QString& file, const QStringList& lines);

// One installed skin as the lists and the skin list show it.
struct TSkinEntry {
    QString name; // line 1 of the description
    QString big5Name; // line 4
    QString folder; // the folder name below the skins root
    QString image; // folder, "\", line 2
    QString flag; // line 3: "true" system skin, "false" custom skin

    bool operator==(const TSkinEntry&) const = default;
};

// The entry of a folder from its description's lines (a missing line counts as empty).
TSkinEntry SkinEntryOf(const QString& folder, const QStringList& lines);
// The entry with the display names the lists store and the skin list shows: an empty one
// becomes the other one (or the folder name).
TSkinEntry ShownSkinEntry(const TSkinEntry& entry);

// "skin_names", "skin_big5_names", "allskin_path", "allskinimage_path", "sysorcustom_list":
// entry i of each describes the same skin.
struct TSkinLists {
    QStringList names;
    QStringList big5Names;
    QStringList folders;
    QStringList images;
    QStringList flags;

    static TSkinLists Read(const TPrefController& prefs);
    // Writes the five lists at once. The preferences drop empty strings from a list, which
    // would shift every later entry against the other lists: display names are stored as
    // ShownSkinEntry gives them. A file that cannot be written is reported and the lists stay
    // in memory; false then.
    bool Write(TPrefController& prefs) const;
    void Append(const TSkinEntry& entry);
    // Entry i of each list (missing entries empty).
    TSkinEntry At(int index) const;
    int Count() const { return static_cast<int>(names.size()); }
};

// The preview picture of an entry's image ("Blue\preview.jpg") below the skins root; empty
// when the name is refused.
QString SkinImageFile(const QString& skinsRoot, const QString& image);

// Deletes a skin folder below the skins root: to the user's trash, or removed when there is
// no trash. Refused (false, nothing touched) for a name that is no plain folder name and for
// the built-in skin "Default". A symbolic link is removed itself, never what it points at.
bool DeleteSkinFolder(const QString& skinsRoot, const QString& folderName);

// What installing a package came to.
struct TSkinInstall {
    // The folder name the package was unpacked into (empty when refused before that).
    QString folder;
    // Set when the package described a new skin, which was appended to the lists.
    std::optional<TSkinEntry> added;
};

// Installs a package file into the skins root and, when it describes a skin not yet listed,
// appends it to the lists and writes them. The package is unpacked and checked beside the
// skins first: an installed skin is replaced, whole, only by a sound package of the same skin.
// The built-in skin's name is refused. Refusals show their toast and change nothing.
TSkinInstall InstallSkinPackage(const QString& skinsRoot, const QString& packageFile, bool traditional,
    TPrefController& prefs, TSessionUi* ui);

// Frees disk space probe for the first listing (HasFreeDiskSpace's).
using TSkinSpaceCheck = std::function<bool(const QString& path, qint64 size)>;

// The first listing: the skins found in the root's sub-folders, system skins first, then custom
// skins. A description of two lines is completed with "false" and written back when the
// check allows (else the toast RiloMain/103_msg).
std::vector<TSkinEntry> ScanSkinFolders(
    const QString& skinsRoot, TSessionUi* ui, const TSkinSpaceCheck& hasSpace);
// The same over several roots in order; a skin of a later root replaces one of the same folder
// name in an earlier root.
std::vector<TSkinEntry> ScanSkinFolders(
    const QStringList& skinsRoots, TSessionUi* ui, const TSkinSpaceCheck& hasSpace);

} // namespace rilo
