/*
 * Handles the XML files the call lists are kept in: where a file lies, how free text becomes an
 * element name and back, and how a tree is read and written. Reading goes from the file's bytes to
 * ReadTolerantTree(), which finds the tags itself and hands them to the parser one at a time, so a
 * bad tag does not end the reading. Writing goes through CallFileBytes() and then WriteCallFile().
 * Without a usable user name FileName() is empty and MakeFolderOf() fails, so callers ask that
 * before they write. Nothing is remembered between calls.
 */
#include "telephony/call_files.h"

#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cctype>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// "%" counts as unsafe too, so that an escaped name can be turned back without doubt. Everything
// caught here lies below 0x80, so one escape stands for exactly one UTF-8 byte.
bool IsUnsafeInName(char16_t c)
{
    switch (c) {
    case u'<':
    case u'>':
    case u'&':
    case u'"':
    case u'\'':
    case u'/':
    case u'=':
    case u'!':
    case u'?':
    case u'%':
    case 0x7f:
        return true;
    default:
        return c <= 0x20;
    }
}

// One tag of the text read on its own; nullptr when it cannot be.
std::unique_ptr<TXMLTag> ReadTag(const QString& tag, bool selfClosing)
{
    TXMLTagParser parser;
    // An opening tag is closed in itself so that the parser sees a whole element: "<a x="1">" is
    // parsed as "<a x="1"/>". The tag must end in ">", the character chopped(1) takes off.
    parser.ParseString(selfClosing ? tag : tag.chopped(1) + u"/>"_s, QString());
    std::unique_ptr<TXMLTag> element = parser.PopTag();
    if (!parser.LastError().isEmpty() || parser.Count() != 0 || !element || element->GetName().isEmpty())
        return nullptr;
    return element;
}

} // namespace

// ---- environment ----

QString TCallFileEnvironment::FileName(const QString& sub) const
{
    const QString user = UserName ? UserName() : QString();
    // The account's name becomes a file name: nothing that leaves the folder.
    if (user.isEmpty() || user.contains(u'/') || user.contains(u'\\') || user == "."_L1 || user == ".."_L1
        || ProgramFolder.isEmpty())
        return {};
    return QDir(ProgramFolder).filePath(u"Rilo/"_s + sub + u'/' + user + u".xml"_s);
}

bool TCallFileEnvironment::MakeFolderOf(const QString& fileName)
{
    return !fileName.isEmpty() && QDir().mkpath(QFileInfo(fileName).absolutePath());
}

bool TCallFileEnvironment::HasFreeSpace(const QString& path, qint64 size) const
{
    return HasFreeDiskSpace(path, size, FreeSpace ? FreeSpace : TFreeSpaceProbe(FreeDiskSpace));
}

void TCallFileEnvironment::ShowToast(const QString& text) const
{
    if (Toast)
        Toast(text);
}

// ---- names ----

QString SafeElementName(const QString& text)
{
    // A lone "%" is free to stand for the empty text, because the text "%" itself comes out as
    // "%25".
    if (text.isEmpty())
        return u"%"_s;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Two hex digits in upper case, with a leading zero: a tab becomes "%09" and "a<b" becomes
        // "a%3Cb".
        if (IsUnsafeInName(c.unicode()))
            out += u'%' + u"%1"_s.arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

QString ElementNameText(const QString& name)
{
    if (name == "%"_L1)
        return {};
    // A "%" that starts no escape (a name written before) stays as it is.
    const QByteArray utf8 = name.toUtf8();
    // Bytes are gathered, not characters, so that a character escaped byte by byte joins up again:
    // "%C3%A9" gives one "é". "a%20b" gives "a b", while "50%" stays, as no two hex digits follow.
    QByteArray bytes;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8.at(i) == '%' && i + 2 < utf8.size() && std::isxdigit(static_cast<unsigned char>(utf8.at(i + 1)))
            && std::isxdigit(static_cast<unsigned char>(utf8.at(i + 2)))) {
            bytes += QByteArray::fromHex(utf8.mid(i + 1, 2));
            i += 2;
        } else {
            bytes += utf8.at(i);
        }
    }
    return QString::fromUtf8(bytes);
}

// ---- reading ----

std::unique_ptr<TXMLTag> ReadTolerantTree(const QString& text)
{
    std::unique_ptr<TXMLTag> root;
    // The open elements; nullptr for one that could not be read, whose content is skipped.
    std::vector<TXMLTag*> open;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype lt = text.indexOf(u'<', pos);
        if (lt < 0)
            break;
        const qsizetype gt = text.indexOf(u'>', lt);
        if (gt < 0)
            break;
        pos = gt + 1;
        const QString tag = text.mid(lt, gt - lt + 1);
        if (tag.startsWith("</"_L1)) {
            // End tags are matched by position, not by name: each closes the innermost open
            // element. Text that ends before the root is closed still gives the tree read so far.
            if (!open.empty())
                open.pop_back();
            if (open.empty() && root)
                break;
            continue;
        }
        if (tag.startsWith("<?"_L1) || tag.startsWith("<!"_L1))
            continue;
        const bool selfClosing = tag.endsWith("/>"_L1);
        // A "<" inside the tag: a name written unescaped; the whole tag is unreadable.
        std::unique_ptr<TXMLTag> element = tag.indexOf(u'<', 1) < 0 ? ReadTag(tag, selfClosing) : nullptr;
        TXMLTag* placed = nullptr;
        if (!root) {
            if (!element)
                return nullptr;
            root = std::move(element);
            placed = root.get();
        } else if (open.empty()) {
            break; // text after the root
        } else if (element && open.back()) {
            placed = static_cast<TXMLTag*>(open.back()->AddNode(std::move(element)));
        }
        // An unreadable opening tag is pushed as nullptr, so that its end tag removes it and not
        // its parent. In "<r><a<b><c/></a><d/></r>" the tag "<a<b>" pushes nullptr, c is dropped,
        // "</a>" pops the nullptr and d lands under r.
        if (!selfClosing)
            open.push_back(placed);
        else if (placed == root.get())
            break;
    }
    return root;
}

std::unique_ptr<TXMLTag> ReadTolerantFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return ReadTolerantTree(QString::fromUtf8(file.readAll()));
}

// ---- writing ----

QByteArray CallFileBytes(const TXMLTag& root)
{
    return root.ToXml().toUtf8() + "\r\n";
}

bool WriteCallFile(const QString& fileName, const QByteArray& bytes)
{
    // QSaveFile replaces the old file only in commit(), which runs only after every byte was
    // taken; if opening or writing fails, the old content stays.
    QSaveFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace rilo
