/*
 * Keeps the recent calls, newest first, in memory and in a small XML file. LoadFile fills the list
 * through ParseText; AddEntry builds a new list, turns it into bytes with FileBytes, checks the
 * disk space and writes the whole file again. It works from the list in memory and not from the
 * file, so LoadFile has to come first or the older calls in the file are overwritten.
 */
#include "telephony/recent_calls.h"

#include "core/xml_tag.h"
#include "text/language_strings.h"

#include <QFileInfo>

#include <optional>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// True is written as -1, which TextBool reads back as true like any other number but 0.
QString BoolText(bool value)
{
    return value ? u"-1"_s : u"0"_s;
}

// A boolean as the system reads one: an integer (0 false, any other true), "true" or "false".
std::optional<bool> TextBool(const QString& text)
{
    bool isNumber = false;
    // Spaces are trimmed for the number alone: " 1 " is true, while " true " gives no value.
    const qlonglong number = text.trimmed().toLongLong(&isNumber);
    if (isNumber)
        return number != 0;
    if (text.compare("true"_L1, Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare("false"_L1, Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

} // namespace

TRecentCallList::TRecentCallList(TCallFileEnvironment environment) : environment_(std::move(environment)) {}

QByteArray TRecentCallList::FileBytes(const std::vector<TCallerInfo>& entries)
{
    TXMLTag root(u"RecentCaller"_s);
    root.SetAttr(u"count"_s, QString::number(entries.size()));
    root.SetAttr(u"ver"_s, u"1"_s);
    int pos = 0;
    for (const TCallerInfo& entry : entries) {
        // The element name is a made-safe form of the JID; the exact JID is kept in the attribute,
        // and reading uses that.
        TXMLTag* tag = root.AddChild(SafeElementName(entry.jid));
        tag->SetAttr(u"dtmf"_s, entry.dtmf);
        tag->SetAttr(u"isbook"_s, BoolText(entry.isbook));
        tag->SetAttr(u"iswebcard"_s, BoolText(entry.iswebcard));
        tag->SetAttr(u"jid"_s, entry.jid);
        tag->SetAttr(u"name"_s, entry.name);
        tag->SetAttr(u"phone"_s, entry.phone);
        // Counts from 1. ParseText does not look at it: the order of the elements is the order of
        // the list.
        tag->SetAttr(u"pos"_s, QString::number(++pos));
    }
    return CallFileBytes(root);
}

std::vector<TCallerInfo> TRecentCallList::ParseText(const QString& text)
{
    std::vector<TCallerInfo> entries;
    const std::unique_ptr<TXMLTag> root = ReadTolerantTree(text);
    if (!root)
        return entries;
    const int ver = root->GetAttr(u"ver"_s).toInt();
    // The loop stops at the smallest of the stated count, kMaxEntries and the elements present.
    // Entries left out below still use up their place in the count.
    const int count = std::min(root->GetAttr(u"count"_s).toInt(), kMaxEntries);
    const TXMLTagList children = root->ChildTags();
    for (int i = 0; i < count && i < children.Count(); ++i) {
        const TXMLTag* tag = children.GetTag(i);
        const std::optional<bool> isbook = TextBool(tag->GetAttr(u"isbook"_s));
        const std::optional<bool> iswebcard = TextBool(tag->GetAttr(u"iswebcard"_s));
        // An entry that cannot be read is left out; the others still show.
        if (!isbook || !iswebcard)
            continue;
        TCallerInfo entry;
        // Version 0 has the name in the element name; a version text that is not a number also
        // reads as 0.
        entry.name = ver == 0 ? ElementNameText(tag->GetName()) : tag->GetAttr(u"name"_s);
        entry.phone = tag->GetAttr(u"phone"_s);
        entry.dtmf = tag->GetAttr(u"dtmf"_s);
        entry.jid = tag->GetAttr(u"jid"_s);
        entry.isbook = *isbook;
        entry.iswebcard = *iswebcard;
        entries.push_back(entry);
    }
    return entries;
}

void TRecentCallList::LoadFile()
{
    const QString fileName = FileName();
    // Returning before the clear keeps the present list when the folder cannot be made. A file
    // that cannot be opened leaves the list empty.
    if (!TCallFileEnvironment::MakeFolderOf(fileName))
        return;
    entries_.clear();
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly))
        entries_ = ParseText(QString::fromUtf8(file.readAll()));
}

bool TRecentCallList::AddEntry(const QString& name, const QString& phone, const QString& dtmf, const QString& jid,
    bool isbook, bool iswebcard)
{
    const QString fileName = FileName();
    if (!TCallFileEnvironment::MakeFolderOf(fileName))
        return false;
    const QString shownName = name.isEmpty() && environment_.UserName ? environment_.UserName() : name;
    // A first estimate that counts characters, without the markup; the exact size is checked once
    // the bytes exist.
    const qint64 size = GetFileSizeOrMinusOne(fileName) + shownName.size() + phone.size() + dtmf.size() + jid.size();
    if (!environment_.HasFreeSpace(fileName, size)) {
        environment_.ShowToast(LangStr("RecordCall", "1608_fac"));
        return false;
    }
    std::vector<TCallerInfo> entries { TCallerInfo { shownName, phone, dtmf, jid, isbook, iswebcard } };
    // The new entry takes the first place and the held ones follow until the limit, so a full list
    // loses its oldest. Equal calls are not merged.
    for (const TCallerInfo& held : entries_) {
        if (static_cast<int>(entries.size()) == kMaxEntries)
            break;
        entries.push_back(held);
    }
    const QByteArray bytes = FileBytes(entries);
    if (!environment_.HasFreeSpace(fileName, bytes.size())) {
        environment_.ShowToast(LangStr("RiloMain", "103_msg"));
        return false;
    }
    // The list changes only after both space checks have passed. If the write then fails, the
    // result is false but the entry stays in memory.
    entries_ = std::move(entries);
    return WriteCallFile(fileName, bytes);
}

// Compares with the newest entry alone, so an older equal call does not count; the JID and the two
// flags are not compared.
bool TRecentCallList::Exists(const QString& name, const QString& phone, const QString& dtmf) const
{
    return !entries_.empty() && entries_.front().name == name && entries_.front().phone == phone
        && entries_.front().dtmf == dtmf;
}

} // namespace rilo
