#pragma once

#include "telephony/date_str_convert.h"
#include "ui/public_function.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace rilo {

class TXMLTag;

// What the recent-call and call-record files need of the program.
struct TCallFileEnvironment {
    // The program folder; the files lie below its "Rilo/".
    QString ProgramFolder;
    // The own user name (TJabberSession.GetUsername); it names the files.
    std::function<QString()> UserName;
    // A short toast (the disk-space notices).
    std::function<void(const QString& text)> Toast;
    TFreeSpaceProbe FreeSpace = FreeDiskSpace;
    TNowFunction Now;

    // ProgramFolder + "Rilo/" + sub + "/" + user + ".xml"; empty without a user name that is a
    // plain file name.
    QString FileName(const QString& sub) const;
    // Creates the file's folder when missing; false when that fails (nothing is then read or
    // written).
    static bool MakeFolderOf(const QString& fileName);
    bool HasFreeSpace(const QString& path, qint64 size) const;
    void ShowToast(const QString& text) const;
};

// Element names made from JIDs, numbers and names: every character the parser cannot take in a
// name ("<", ">", "&", quotes, "/", "=", "!", "?", blanks and controls) and "%" itself are
// written as "%XX" per UTF-8 byte, and the empty name as "%". Other names stay as they are.
QString SafeElementName(const QString& text);
// The text a safe name was made from (names written before stay as they are).
QString ElementNameText(const QString& name);

// Reads a file of a root element with children and grandchildren. A tag that cannot be read is
// skipped with everything inside it, and the rest is kept; nullptr when the root itself
// cannot be read.
std::unique_ptr<TXMLTag> ReadTolerantTree(const QString& text);
// The file as UTF-8 read by ReadTolerantTree; nullptr for a missing file.
std::unique_ptr<TXMLTag> ReadTolerantFile(const QString& fileName);

// The element as one UTF-8 line ended by CR LF.
QByteArray CallFileBytes(const TXMLTag& root);
// Writes the bytes whole (a new file renamed over the old one); false when it could not.
bool WriteCallFile(const QString& fileName, const QByteArray& bytes);

} // namespace rilo
