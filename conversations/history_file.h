#pragma once

// The per-contact history file: no root element, one "message" element per entry appended
// oldest first, UTF-8 of text that passed through the system code page.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QSaveFile;

namespace rilo {

class TJabberMessage;
class TXMLTag;
class TXMLTagList;

// A name from outside (a peer's user part) as a plain file name: SafeFileName, control
// characters made "_" as well; empty (refused) when nothing or only "." or ".." is left.
QString SafePlainName(const QString& text);

// The folder joined with a plain name; empty when the name is refused or the folder empty.
QString PathInFolder(const QString& folder, const QString& plainName);

// The history file of a contact: folder/<contact user>.xml, or the file there whose name
// differs from it only in case; empty when the user part gives no plain name.
QString HistoryFilePath(const QString& folder, const QString& contactUser);

// The entry's Date (the short date of the locale) and Time ("hh:mm:ss(am/pm)", 12-hour).
QString HistoryDateText(const QDateTime& time);
QString HistoryTimeText(const QDateTime& time);

// A new "message" entry: Date, Time, fromnick, tonick and a "body" child with the stanza
// body (with "/me " for an action); the caller adds the x child.
std::unique_ptr<TXMLTag> BuildLogMessageTag(
    const QString& fromnick, const QString& tonick, const TJabberMessage& message);

// BuildLogMessageTag with <x xmlns="jabber:x:event"> holding copies of ft and el (those that
// are not nullptr).
std::unique_ptr<TXMLTag> BuildHistoryEntry(const QString& fromnick, const QString& tonick,
    const TJabberMessage& message, const TXMLTag* ft, const TXMLTag* el);

// The bytes an entry adds to the file.
QByteArray HistoryEntryBytes(const TXMLTag& entry);

// Appends one entry to the contact's file, creating the folder and the file when missing.
// Throws std::runtime_error when the user part gives no plain name or the file cannot be
// written.
void AppendHistoryEntry(const QString& folder, const QString& contactUser, const TXMLTag& entry);

// The top-level elements of a history file in file order; none when it is missing.
std::vector<std::unique_ptr<TXMLTag>> ReadHistoryElements(const QString& fileName);

// Commits a file written whole (QSaveFile::commit); tests put a failing one in its place.
using TSaveFileCommit = std::function<bool(QSaveFile&)>;

// Writes the file anew with the entries of a newest-first list, oldest first, through a
// temporary file renamed over the old one; an empty list deletes the file. False, with the
// old file untouched, when it fails.
bool RewriteHistoryFile(
    const QString& fileName, const TXMLTagList& newestFirst, const TSaveFileCommit& commit = {});

// Writes bytes whole through a temporary file and a rename; false when it fails.
bool WriteFileWhole(const QString& fileName, const QByteArray& bytes, const TSaveFileCommit& commit = {});

} // namespace rilo
