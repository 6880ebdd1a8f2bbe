#include "conversations/sms_files.h"

#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "core/xml_utils.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

const QString ItemName = u"item"_s;

// Writes the root's XML, then CR LF, as UTF-8, whole.
bool WriteRoot(const QString& fileName, const TXMLTag& root)
{
    QSaveFile file(fileName);
    const QByteArray bytes = (root.ToXml() + u"\r\n"_s).toUtf8();
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QString ReadText(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

std::unique_ptr<TXMLTag> ParseRoot(const QString& text)
{
    TXMLTagParser parser;
    parser.ParseString(text, QString());
    if (!parser.LastError().isEmpty())
        return nullptr;
    return parser.PopTag();
}

// How many children to read: the root's count, at most the children there are.
int ChildCount(const QString& count, int present)
{
    int wanted = 0;
    if (!TryStrToInt(count, wanted) || wanted < 0)
        return 0;
    return std::min(wanted, present);
}

// An older client's children: empty elements named by their texts, which a parser cannot be
// trusted with (it reads a name's blank as the start of an attribute, or refuses the name).
const QRegularExpression& ElementNamePattern()
{
    static const QRegularExpression pattern(uR"(<([^<>/][^<>]*?)\s*/>)"_s);
    return pattern;
}

QStringList ReadElementNames(const QString& text)
{
    static const QRegularExpression rootPattern(uR"re(<\s*Sms\w+\s+count\s*=\s*"([^"]*)"\s*>)re"_s);
    const QRegularExpressionMatch root = rootPattern.match(text);
    if (!root.hasMatch())
        return {};
    QStringList names;
    auto children = ElementNamePattern().globalMatch(text, root.capturedEnd());
    while (children.hasNext())
        names << children.next().captured(1);
    return names.mid(0, ChildCount(root.captured(1), static_cast<int>(names.size())));
}

} // namespace

QString SmsUserFile(const QString& folder, const QString& ownUser)
{
    return folder + ownUser + u"_user.xml"_s;
}

QString SmsNickFile(const QString& folder, const QString& ownUser)
{
    return folder + ownUser + u"_nick.xml"_s;
}

QString SmsHistoryFile(const QString& folder, const QString& ownUser)
{
    return folder + ownUser + u".xml"_s;
}

QStringList ReadSmsTexts(const QString& fileName)
{
    const QString text = ReadText(fileName);
    // This client writes no empty elements: each text is an item's content.
    if (ElementNamePattern().match(text).hasMatch())
        return ReadElementNames(text);
    const std::unique_ptr<TXMLTag> root = ParseRoot(text);
    if (!root)
        return {};
    const TXMLTagList children = root->ChildTags();
    const int count = ChildCount(root->GetAttr(u"count"_s), children.Count());
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts << children.GetTag(i)->Text();
    return texts;
}

bool WriteSmsTexts(const QString& fileName, const QString& root, const QStringList& texts)
{
    if (texts.isEmpty())
        return true;
    TXMLTag tag(root);
    tag.SetAttr(u"count"_s, QString::number(texts.size()));
    for (const QString& text : texts)
        tag.AddChildWithText(ItemName, text);
    return WriteRoot(fileName, tag);
}

std::vector<std::unique_ptr<TXMLTag>> ReadSmsHistory(const QString& fileName)
{
    std::vector<std::unique_ptr<TXMLTag>> messages;
    const std::unique_ptr<TXMLTag> root = ParseRoot(ReadText(fileName));
    if (!root)
        return messages;
    // Only messages: anything else in a damaged file (an element without a name) would be
    // written back in a form no reader takes, and the whole history would be lost with it.
    const TXMLTagList children = root->ChildTagsNamed(u"message"_s);
    const int count = ChildCount(root->GetAttr(u"count"_s), children.Count());
    for (int i = 0; i < count; ++i)
        messages.push_back(TXMLTag::CreateCopy(*children.GetTag(i)));
    return messages;
}

bool WriteSmsHistory(const QString& fileName, const std::vector<std::unique_ptr<TXMLTag>>& messages)
{
    if (messages.empty())
        return true;
    TXMLTag root(QString::fromLatin1(kSmsHistoryRoot));
    root.SetAttr(u"count"_s, QString::number(messages.size()));
    for (const auto& message : messages)
        root.AddNode(TXMLTag::CreateCopy(*message));
    return WriteRoot(fileName, root);
}

} // namespace rilo
