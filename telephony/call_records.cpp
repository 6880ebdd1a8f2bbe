#include "telephony/call_records.h"

#include "core/xml_tag.h"
#include "text/language_strings.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The root's first count children (as many as there are).
std::vector<TXMLTag*> CountedChildren(const TXMLTag& parent)
{
    std::vector<TXMLTag*> out;
    const TXMLTagList children = parent.ChildTags();
    const int count = parent.GetAttr(u"count"_s).toInt();
    for (int i = 0; i < count && i < children.Count(); ++i)
        out.push_back(children.GetTag(i));
    return out;
}

// Drops the children beyond the count (and a count beyond the children): what is counted is
// what the file holds.
void TrimToCount(TXMLTag& parent)
{
    const std::vector<TXMLTag*> counted = CountedChildren(parent);
    const TXMLTagList children = parent.ChildTags();
    for (int i = children.Count() - 1; i >= static_cast<int>(counted.size()); --i)
        parent.RemoveNode(children.GetTag(i));
    parent.SetAttr(u"count"_s, QString::number(counted.size()));
}

TXMLTag* FindNumber(const TXMLTag& root, const QString& number)
{
    for (TXMLTag* tag : CountedChildren(root)) {
        if (ElementNameText(tag->GetName()) == number)
            return tag;
    }
    return nullptr;
}

} // namespace

TCallRecordFile::TCallRecordFile(TCallFileEnvironment environment) : environment_(std::move(environment)) {}

TCallRecordFile::~TCallRecordFile() = default;

QString TCallRecordFile::ModeText(int kind)
{
    switch (kind) {
    case 0:
        return LangStr("RecordCall", "1601_fac");
    case 1:
        return LangStr("RecordCall", "1602_fac");
    case 2:
        return LangStr("VOIP", "1503_fac");
    default:
        return {};
    }
}

QString TCallRecordFile::TimeText(const QDateTime& moment)
{
    // The long time without its zone, as the system's time format has none.
    const QLocale locale;
    const QString timeFormat = locale.timeFormat(QLocale::LongFormat).remove(u't').trimmed();
    return locale.toString(moment.date(), QLocale::ShortFormat) + u' ' + locale.toString(moment.time(), timeFormat);
}

bool TCallRecordFile::AddRecord(const QString& number, const QString& name, int kind)
{
    const QString fileName = FileName();
    if (!TCallFileEnvironment::MakeFolderOf(fileName))
        return false;
    const qint64 size = GetFileSizeOrMinusOne(fileName) + number.size() + name.size() + QString::number(kind).size();
    if (!environment_.HasFreeSpace(fileName, size)) {
        environment_.ShowToast(LangStr("RecordCall", "1607_fac"));
        return false;
    }
    auto event = std::make_unique<TXMLTag>(SafeElementName(QString(name).replace(u' ', u'_')));
    event->SetAttr(u"mode"_s, ModeText(kind));
    event->SetAttr(u"time"_s, TimeText(NowFrom(environment_.Now)));

    // Whatever of an old file can be read is kept: a damaged entry costs only itself.
    std::unique_ptr<TXMLTag> root = ReadTolerantFile(fileName);
    if (!root)
        root = std::make_unique<TXMLTag>(u"RecordCall"_s);
    // A root of another name is damage: written back as it was read, it could be unreadable,
    // and every record added after it would be lost.
    root->SetName(u"RecordCall"_s);
    // Entries the reader had to skip are no longer counted.
    TrimToCount(*root);
    for (TXMLTag* held : root->ChildTags())
        TrimToCount(*held);
    TXMLTag* entry = FindNumber(*root, number);
    if (!entry) {
        entry = root->AddChild(SafeElementName(number));
        entry->SetAttr(u"count"_s, u"0"_s);
        root->SetAttr(u"count"_s, QString::number(root->GetAttr(u"count"_s).toInt() + 1));
    }
    entry->AddNode(std::move(event));
    entry->SetAttr(u"count"_s, QString::number(entry->GetAttr(u"count"_s).toInt() + 1));

    const QByteArray bytes = CallFileBytes(*root);
    if (!environment_.HasFreeSpace(fileName, bytes.size())) {
        environment_.ShowToast(LangStr("RiloMain", "103_msg"));
        return false;
    }
    return WriteCallFile(fileName, bytes);
}

QStringList TCallRecordFile::Numbers() const
{
    QStringList numbers;
    if (const std::unique_ptr<TXMLTag> root = ReadTolerantFile(FileName())) {
        for (const TXMLTag* tag : CountedChildren(*root))
            numbers.append(ElementNameText(tag->GetName()));
    }
    return numbers;
}

std::vector<TCallRecordEvent> TCallRecordFile::Events(const QString& number) const
{
    std::vector<TCallRecordEvent> events;
    const std::unique_ptr<TXMLTag> root = ReadTolerantFile(FileName());
    const TXMLTag* entry = root ? FindNumber(*root, number) : nullptr;
    if (!entry)
        return events;
    for (const TXMLTag* tag : CountedChildren(*entry))
        events.push_back({ ElementNameText(tag->GetName()), tag->GetAttr(u"mode"_s), tag->GetAttr(u"time"_s) });
    return events;
}

} // namespace rilo
