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
        if (child)
            x->AddNode(CopyXmlTag(*child));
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
    TXMLTagParser parser;
    parser.ParseFile(fileName);
    std::vector<std::unique_ptr<TXMLTag>> elements;
    while (auto tag = parser.PopTag())
        elements.push_back(std::move(tag));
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
