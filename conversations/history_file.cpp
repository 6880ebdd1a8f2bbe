#include "conversations/history_file.h"

#include "conversations/format_extension.h"
#include "conversations/message_layout.h"
#include "core/jabber_message.h"
#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "core/xml_utils.h"
#include "platform/system_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The file's line breaks as CR LF, as the tree parser reads a file.
QByteArray WithCrLf(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 16 + 2);
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes.at(i);
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < n && bytes.at(i + 1) == '\n')
                ++i;
        } else {
            out += c;
        }
    }
    if (n > 0 && bytes.back() != '\r' && bytes.back() != '\n')
        out += "\r\n";
    return out;
}

// Drops descendants that would read back as entries of their own.
void DropEntryElements(TXMLTag& tag)
{
    for (TXMLTag* child : tag.ChildTags()) {
        if (child->GetName() == "message"_L1 || child->GetName() == "Log"_L1)
            tag.RemoveNode(child);
        else
            DropEntryElements(*child);
    }
}

} // namespace

QString SafePlainName(const QString& text)
{
    QString name = SafeFileName(text);
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'_';
    }
    if (name.isEmpty() || name == "."_L1 || name == ".."_L1)
        return QString();
    return name;
}

QString PathInFolder(const QString& folder, const QString& plainName)
{
    if (folder.isEmpty() || plainName.isEmpty())
        return QString();
    return folder.endsWith(u'/') ? folder + plainName : folder + u'/' + plainName;
}

QString HistoryFilePath(const QString& folder, const QString& contactUser)
{
    const QString user = SafePlainName(contactUser);
    if (user.isEmpty())
        return QString();
    // The cache takes the contact without regard to case, so the file does as well.
    const QString name = user + u".xml"_s;
    for (const QString& existing : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        if (existing.compare(name, Qt::CaseInsensitive) == 0)
            return PathInFolder(folder, existing);
    }
    return PathInFolder(folder, name);
}

QString HistoryDateText(const QDateTime& time)
{
    return QLocale().toString(time.date(), QLocale::ShortFormat);
}

QString HistoryTimeText(const QDateTime& time)
{
    return FormatDateTimeText(u"hh:nn:ss(am/pm)"_s, time);
}

std::unique_ptr<TXMLTag> BuildLogMessageTag(
    const QString& fromnick, const QString& tonick, const TJabberMessage& message)
{
    auto entry = std::make_unique<TXMLTag>(u"message"_s);
    entry->SetAttr(u"fromnick"_s, fromnick);
    entry->SetAttr(u"tonick"_s, tonick);
    entry->SetAttr(u"Date"_s, HistoryDateText(message.time));
    entry->SetAttr(u"Time"_s, HistoryTimeText(message.time));
    entry->AddChildWithText(u"body"_s, StanzaBody(message));
    return entry;
}

std::unique_ptr<TXMLTag> BuildHistoryEntry(const QString& fromnick, const QString& tonick,
    const TJabberMessage& message, const TXMLTag* ft, const TXMLTag* el)
{
    auto entry = BuildLogMessageTag(fromnick, tonick, message);
    TXMLTag* x = entry->AddChild(u"x"_s);
    x->SetAttr(u"xmlns"_s, u"jabber:x:event"_s);
    for (const TXMLTag* child : { ft, el }) {
        if (!child)
            continue;
        // A peer's formatting never holds anything that reads back as an entry.
        auto copy = CopyXmlTag(*child);
        DropEntryElements(*copy);
        x->AddNode(std::move(copy));
    }
    return entry;
}

QByteArray HistoryEntryBytes(const TXMLTag& entry)
{
    return RestrictToAnsi(entry.ToXml()).toUtf8();
}

void AppendHistoryEntry(const QString& folder, const QString& contactUser, const TXMLTag& entry)
{
    const QString fileName = HistoryFilePath(folder, contactUser);
    if (fileName.isEmpty())
        throw std::runtime_error("no history file for the contact");
    if (!QDir().mkpath(QFileInfo(fileName).absolutePath()))
        throw std::runtime_error("cannot create the history folder");
    QFile file(fileName);
    const QByteArray bytes = HistoryEntryBytes(entry);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write the history file");
}

std::vector<std::unique_ptr<TXMLTag>> ReadHistoryElements(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Bytes that are not UTF-8 become U+FFFD.
    const QString text = QString::fromUtf8(WithCrLf(file.readAll()));

    // Each entry is parsed on its own: one cut short by a crash or a full disk is lost
    // alone, and the entries appended after it still read (they would otherwise nest in it
    // and go with it). Texts and attribute values are written escaped, so every "<" is
    // markup; the open elements are followed by name to see where a new entry starts: at
    // the top level, or where one opens inside an entry that never ended. A group ("Log")
    // left open is closed where its text ends, so that its entries, and the ones appended
    // after it, still read.
    TXMLTagParser parser;
    std::vector<std::unique_ptr<TXMLTag>> elements;
    struct TOpenElement {
        QStringView Name;
        bool Entry;
        qsizetype At;
    };
    std::vector<TOpenElement> open;
    int openEntries = 0;
    qsizetype start = 0;
    // Parses the text up to end: an entry still open there is left out, and the elements
    // still open around it are closed.
    const auto parsePiece = [&](qsizetype end) {
        qsizetype cut = end;
        qsizetype enclosing = static_cast<qsizetype>(open.size());
        for (qsizetype i = 0; i < static_cast<qsizetype>(open.size()); ++i) {
            if (open[i].Entry) {
                cut = open[i].At;
                enclosing = i;
                break;
            }
        }
        QString piece = text.sliced(start, cut - start);
        for (qsizetype i = enclosing - 1; i >= 0; --i) {
            piece += "</"_L1;
            piece += open[i].Name;
            piece += u'>';
        }
        if (!piece.isEmpty())
            parser.ParseString(piece, QString());
        while (auto tag = parser.PopTag())
            elements.push_back(std::move(tag));
        start = end;
        open.clear();
        openEntries = 0;
    };
    const qsizetype n = text.size();
    for (qsizetype at = text.indexOf(u'<'); at >= 0; at = text.indexOf(u'<', at + 1)) {
        if (at + 1 >= n) {
            parsePiece(at);
            break;
        }
        const QChar first = text.at(at + 1);
        if (first == u'!' || first == u'?')
            continue;
        if (first == u'/') {
            if (!open.empty()) {
                openEntries -= open.back().Entry ? 1 : 0;
                open.pop_back();
            }
            continue;
        }
        qsizetype nameEnd = at + 1;
        while (nameEnd < n && text.at(nameEnd).unicode() > 0x20 && text.at(nameEnd) != u'>'
            && text.at(nameEnd) != u'/' && text.at(nameEnd) != u'<')
            ++nameEnd;
        const QStringView name = QStringView(text).sliced(at + 1, nameEnd - at - 1);
        const bool entry = name == "message"_L1;
        if (entry && (open.empty() || openEntries > 0))
            parsePiece(at);
        const qsizetype gt = text.indexOf(u'>', nameEnd);
        const qsizetype nextLt = text.indexOf(u'<', at + 1);
        if (gt < 0 || (nextLt >= 0 && nextLt < gt)) {
            // A tag cut off by the end of the file, or where the next entry was appended:
            // what came before it is parsed, the tag itself left out.
            parsePiece(at);
            if (gt < 0)
                break;
            start = nextLt;
            at = nextLt - 1;
            continue;
        }
        if (text.at(gt - 1) != u'/') {
            open.push_back({ name, entry, at });
            openEntries += entry ? 1 : 0;
        }
        at = gt;
    }
    parsePiece(text.size());
    return elements;
}

bool WriteFileWhole(const QString& fileName, const QByteArray& bytes, const TSaveFileCommit& commit)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    return commit ? commit(file) : file.commit();
}

bool RewriteHistoryFile(const QString& fileName, const TXMLTagList& entries, const TSaveFileCommit& commit)
{
    if (entries.IsEmpty())
        return !QFile::exists(fileName) || QFile::remove(fileName);
    QString xml;
    for (int i = entries.Count() - 1; i >= 0; --i)
        entries.GetTag(i)->WriteXml(xml);
    return WriteFileWhole(fileName, RestrictToAnsi(xml).toUtf8(), commit);
}

} // namespace rilo
