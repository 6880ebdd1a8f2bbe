#pragma once

// The local voice-mail store: one XML document "UserList" with a node per account and a
// "message" element per voice message left for that account, newest first. Downloaded files
// lie beside the store under their remote names.

#include <QString>

#include <functional>
#include <memory>

namespace rilo {

class TJabberRoster;
class TXMLTag;

// A message's "state".
enum TVoiceMailState {
    kVoiceMailWaiting = 0,
    kVoiceMailReceived = 1,
    kVoiceMailDeleted = 2,
    // Kept in memory only; saved as waiting.
    kVoiceMailReceiving = 3,
    kVoiceMailDeleting = 4,
};

// The store file below a data folder (with its trailing "/").
QString VoiceMailStorePath(const QString& dataFolder);
// The folder of the store, with a trailing "/".
QString VoiceMailFolder(const QString& storePath);
// The folder of an account's downloaded files, below the store's folder, with a trailing "/";
// empty when the account is not a plain name. The accounts of the computer share the store, and
// a file name one account's sender chose must not reach another account's message.
QString VoiceMailAccountFolder(const QString& storePath, const QString& account);
// The local copy of an account's message file (empty when there can be none). A copy kept where
// every account's files once lay, beside the store, moves into the account's folder first.
QString VoiceMailLocalFile(const QString& storePath, const QString& account, const QString& fileName);

// Creates the folder and an empty document when missing; the first top-level element of the
// file, or a new empty "UserList" when there is none.
std::unique_ptr<TXMLTag> LoadVoiceMailStore(const QString& storePath);

// Whether a child of the node has a "filename" child with exactly that text.
bool VoiceMailHasFile(const QString& fileName, const TXMLTag& node);
// Whether a message's file name (from a peer) may name a file in the store's folder: a plain
// name that is not the store itself (in any letter case).
bool IsVoiceMailFileName(const QString& storePath, const QString& fileName);

// The text of the message's child (empty when missing); replacing a child moves it last.
QString VoiceMailField(const TXMLTag& message, const QString& name);
void SetVoiceMailField(TXMLTag& message, const QString& name, const QString& value);
// The numeric state, -1 when missing or not a number.
int VoiceMailStateOf(const TXMLTag& message);

using TFreeSpaceCheck = std::function<bool(const QString& path, qint64 bytes)>;

// Writes the tree as the store's text (CR LF line breaks, one at the end), whole or not at
// all; false when the disk lacks the room for it or the file cannot be written.
bool SaveVoiceMailStore(const QString& storePath, const TXMLTag& store, const TFreeSpaceCheck& hasFreeSpace);

// Whether an address from outside may be fetched or posted: http or https on the voice-mail
// host ("host" or "host:port"; a missing port is the scheme's).
bool IsVoiceMailAddress(const QString& url, const QString& voiceMailHost);

// The most a message's download may bring: its announced size with room for a file header and
// a last block (a sender may count the recorded data alone), or the longest recording a sender
// makes when nothing usable is announced.
qint64 VoiceMailDownloadLimit(const QString& announcedSize);

// What a merge of a pushed notice needs besides the store.
struct TVoiceMailMergeHost {
    // The roster of the sender's nick and user name; may be null.
    const TJabberRoster* Roster = nullptr;
    QString VoiceMailHost;
    TFreeSpaceCheck HasFreeSpace;
    // The disk-space toast.
    std::function<void(const QString& text)> Toast;
};

// Merges the "add" items of a pushed "leaveword-temp" notice into the account's node (made
// when missing) at the top, and saves the store when anything was added. The sender is the
// stanza's own sender; only the item's five known fields are copied, and an item whose file
// name is not a plain name or whose addresses are not on the voice-mail host is refused.
// True when anything was added.
bool MergeVoiceMailItem(const QString& storePath, const QString& account, TXMLTag& store,
    const TXMLTag& notice, const TVoiceMailMergeHost& host);

// The notice to the own server that the file of the sender is gone from the server.
std::unique_ptr<TXMLTag> MakeVoiceMailDeleteNotice(
    const QString& id, const QString& senderJid, const QString& fileName);

} // namespace rilo
