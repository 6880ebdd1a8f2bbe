/*
 * Keeps the messages of every account in one XML tree and writes that tree to its file as a whole.
 * Nothing is remembered between calls: the caller holds the tree and passes it in with the store
 * path, from which the folders are derived. A pushed notice is merged by checking each item's file
 * name and addresses, copying the accepted items into the account's node and saving once at the
 * end. Names and addresses in a notice come from a peer, so they pass the checks here before they
 * are stored.
 */
#include "telephony/voice_mail_store.h"

#include "core/jabber_id.h"
#include "core/jabber_roster.h"
#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "text/language_strings.h"
#include "ui/public_function.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Ten minutes of 16-bit PCM at 8 kHz and its header, with room to spare.
constexpr qint64 kLongestVoiceMailBytes = 16 * 1024 * 1024;
constexpr qint64 kHeaderAndBlockBytes = 64 * 1024;

// The fields of a notice item a message takes over; anything else a peer writes is dropped.
const QStringList kNoticeFields
    = { u"filename"_s, u"filesize"_s, u"senddate"_s, u"downurl"_s, u"delfileurl"_s };

// Cuts the resource off: "ann@host/desk" gives "ann@host", and a text without a slash comes back
// unchanged.
QString BareOf(const QString& jid)
{
    const qsizetype slash = jid.indexOf(u'/');
    return slash < 0 ? jid : jid.left(slash);
}

QString UserPartOf(const QString& jid)
{
    const qsizetype at = jid.indexOf(u'@');
    return at < 0 ? jid : jid.left(at);
}

bool WriteStoreText(const QString& storePath, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(storePath).absolutePath());
    QSaveFile file(storePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QSaveFile writes to a temporary file and replaces the store only on commit, so a short write
    // leaves the old store as it was.
    return file.write(bytes) == bytes.size() && file.commit();
}

QByteArray StoreText(const TXMLTag& store)
{
    QString text = store.ToXml();
    // Existing CR LF pairs are reduced to LF first; otherwise the second replacement would turn
    // them into CR CR LF.
    text.replace(u"\r\n"_s, u"\n"_s).replace(u'\n', u"\r\n"_s);
    return (text + u"\r\n"_s).toUtf8();
}

} // namespace

QString VoiceMailStorePath(const QString& dataFolder)
{
    return dataFolder + u"SaveAudio/SaveAudio.xml"_s;
}

QString VoiceMailFolder(const QString& storePath)
{
    return QFileInfo(storePath).absolutePath() + u'/';
}

QString VoiceMailAccountFolder(const QString& storePath, const QString& account)
{
    if (!IsPlainFileName(account))
        return QString();
    return VoiceMailFolder(storePath) + account + u'/';
}

QString VoiceMailLocalFile(const QString& storePath, const QString& account, const QString& fileName)
{
    const QString folder = VoiceMailAccountFolder(storePath, account);
    if (folder.isEmpty() || !IsVoiceMailFileName(storePath, fileName))
        return QString();
    const QString path = folder + fileName;
    const QString shared = VoiceMailFolder(storePath) + fileName;
    // The move happens only when the account has no copy yet, and the folder is made first because
    // a rename does not create it. The path is returned whether or not a file lies there.
    if (!QFileInfo::exists(path) && QFileInfo(shared).isFile() && QDir().mkpath(folder))
        QFile::rename(shared, path);
    return path;
}

std::unique_ptr<TXMLTag> LoadVoiceMailStore(const QString& storePath)
{
    // The result of this write is not checked: when no element can be read afterwards, the
    // function falls through to an empty tree, so callers never get null.
    if (!QFile::exists(storePath))
        WriteStoreText(storePath, StoreText(TXMLTag(u"UserList"_s)));
    TXMLTagParser parser;
    parser.ParseFile(storePath);
    if (std::unique_ptr<TXMLTag> root = parser.PopTag())
        return root;
    return std::make_unique<TXMLTag>(u"UserList"_s);
}

bool VoiceMailHasFile(const QString& fileName, const TXMLTag& node)
{
    for (const TXMLTag* message : node.ChildTags()) {
        const TXMLTag* name = message->FirstChild(u"filename"_s);
        if (name && name->Text() == fileName)
            return true;
    }
    return false;
}

bool IsVoiceMailFileName(const QString& storePath, const QString& fileName)
{
    return IsPlainFileName(fileName)
        && fileName.compare(QFileInfo(storePath).fileName(), Qt::CaseInsensitive) != 0;
}

QString VoiceMailField(const TXMLTag& message, const QString& name)
{
    const TXMLTag* child = message.FirstChild(name);
    return child ? child->Text() : QString();
}

void SetVoiceMailField(TXMLTag& message, const QString& name, const QString& value)
{
    // The old child has to go first: VoiceMailField reads the first match, so a value merely
    // appended behind it would stay hidden.
    if (const TXMLTag* old = message.FirstChild(name))
        message.RemoveNode(old);
    message.AddChildWithText(name, value);
}

int VoiceMailStateOf(const TXMLTag& message)
{
    if (!message.FirstChild(u"state"_s))
        return -1;
    bool ok = false;
    const int state = VoiceMailField(message, u"state"_s).toInt(&ok);
    // A failed toInt yields 0, which is kVoiceMailWaiting; testing ok keeps an unreadable state
    // from passing as a waiting message.
    return ok ? state : -1;
}

bool SaveVoiceMailStore(const QString& storePath, const TXMLTag& store, const TFreeSpaceCheck& hasFreeSpace)
{
    // The text is built before the space check so that the check gets the encoded size, line
    // breaks included. Without a check function, room is assumed.
    const QByteArray bytes = StoreText(store);
    if (hasFreeSpace && !hasFreeSpace(storePath, bytes.size()))
        return false;
    return WriteStoreText(storePath, bytes);
}

bool IsVoiceMailAddress(const QString& url, const QString& voiceMailHost)
{
    const QUrl address(url);
    if (!address.isValid() || !address.userInfo().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    if (scheme != u"http"_s && scheme != u"https"_s)
        return false;
    // The leading slashes make QUrl read the text as host and optional port; a bare "host:8080"
    // would have its host taken for a scheme. An empty host setting refuses every address.
    const QUrl allowed(u"//"_s + voiceMailHost);
    if (allowed.host().isEmpty() || address.host().compare(allowed.host(), Qt::CaseInsensitive) != 0)
        return false;
    const int defaultPort = scheme == u"https"_s ? 443 : 80;
    // Missing ports are filled in on both sides. With the setting "host", an https address without
    // a port compares 443 with 443 and passes; with "host:8080" it compares 443 with 8080 and is
    // refused.
    return address.port(defaultPort) == allowed.port(defaultPort);
}

qint64 VoiceMailDownloadLimit(const QString& announcedSize)
{
    bool sized = false;
    const qint64 size = announcedSize.toLongLong(&sized);
    if (!sized || size < 0)
        return kLongestVoiceMailBytes;
    // The size is capped before the allowance is added, so a huge announcement cannot overflow. An
    // announced 100000 allows 165536 bytes.
    return std::min(size, kLongestVoiceMailBytes) + kHeaderAndBlockBytes;
}

bool MergeVoiceMailItem(const QString& storePath, const QString& account, TXMLTag& store,
    const TXMLTag& notice, const TVoiceMailMergeHost& host)
{
    const QString sender = BareOf(notice.GetAttr(u"from"_s));
    const TXMLTag* query = notice.FirstChild(u"query"_s);
    if (sender.isEmpty() || !query)
        return false;
    TXMLTag* node = store.FirstChild(account);
    if (!node)
        node = store.AddChild(account);

    // The user part of the sender's address stands in for both names until a roster contact
    // supplies better ones.
    QString nick = UserPartOf(sender);
    QString userName = nick;
    if (const TJabberRosterItem* contact = host.Roster ? host.Roster->Find(sender) : nullptr) {
        nick = contact->GetDisplayName();
        if (contact->jid)
            userName = contact->jid->User();
    }

    bool added = false;
    for (const TXMLTag* item : query->ChildTagsNamed(u"item"_s)) {
        const QString operation = VoiceMailField(*item, u"operation"_s);
        // An item without an operation is skipped like a deletion; any other operation text counts
        // as a new message.
        if (!item->FirstChild(u"operation"_s) || operation == u"delete"_s)
            continue;
        const QString fileName = VoiceMailField(*item, u"filename"_s);
        // The node already holds the items accepted earlier in this loop, so a name repeated
        // within one notice is dropped too.
        if (!IsVoiceMailFileName(storePath, fileName) || VoiceMailHasFile(fileName, *node))
            continue;
        // Both addresses are required: a missing one reads as empty text, which is not a valid
        // address.
        if (!IsVoiceMailAddress(VoiceMailField(*item, u"downurl"_s), host.VoiceMailHost)
            || !IsVoiceMailAddress(VoiceMailField(*item, u"delfileurl"_s), host.VoiceMailHost))
            continue;
        auto message = std::make_unique<TXMLTag>(u"message"_s);
        message->SetAttr(u"from"_s, sender);
        message->SetAttr(u"to"_s, notice.GetAttr(u"to"_s));
        message->SetAttr(u"type"_s, u"audio"_s);
        for (const QString& field : kNoticeFields)
            if (item->FirstChild(field))
                message->AddChildWithText(field, VoiceMailField(*item, field));
        message->AddChildWithText(u"typename"_s, LangStr("AudioInfoUnit", "001_msg"));
        message->AddChildWithText(u"usernick"_s, nick);
        message->AddChildWithText(u"username"_s, userName);
        message->AddChildWithText(u"recdate"_s, LangStr("AudioInfoUnit", "016_fac"));
        message->AddChildWithText(u"state"_s, u"0"_s);
        // Each item goes to the top, so a notice listing A then B leaves B above A, and both above
        // the older messages.
        node->InsertNode(0, std::move(message));
        added = true;
    }
    // A failed save only raises the toast; the new messages stay in the tree and the result is
    // still true.
    if (added && !SaveVoiceMailStore(storePath, store, host.HasFreeSpace) && host.Toast)
        host.Toast(LangStr("RiloMain", "103_msg"));
    return added;
}

std::unique_ptr<TXMLTag> MakeVoiceMailDeleteNotice(
    const QString& id, const QString& senderJid, const QString& fileName)
{
    auto iq = std::make_unique<TXMLTag>(u"iq"_s);
    iq->SetAttr(u"id"_s, id);
    iq->SetAttr(u"type"_s, u"set"_s);
    TXMLTag* query = iq->AddChild(u"query"_s);
    query->SetAttr(u"xmlns"_s, u"leaveword-temp"_s);
    TXMLTag* item = query->AddChild(u"item"_s);
    item->SetAttr(u"jid"_s, senderJid);
    item->AddChildWithText(u"filename"_s, fileName);
    // MergeVoiceMailItem skips items with this operation, so such a notice never adds a message.
    item->AddChildWithText(u"operation"_s, u"delete"_s);
    return iq;
}

} // namespace rilo
