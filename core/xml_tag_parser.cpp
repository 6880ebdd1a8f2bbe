#include "core/xml_tag_parser.h"

#include "platform/system_text.h"

#include <QFile>

#include <algorithm>
#include <iterator>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

bool HasNonBlank(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() > 0x20)
            return true;
    }
    return false;
}

bool NeedsTrim(const QString& text)
{
    return !text.isEmpty() && (text.front().unicode() <= 0x20 || text.back().unicode() <= 0x20);
}

// The file's lines joined with CR LF, a CR LF after the last one too.
QByteArray JoinLines(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 16 + 2);
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes.at(i);
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < n && bytes.at(i + 1) == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    if (n > 0 && bytes.back() != '\r' && bytes.back() != '\n')
        out += "\r\n";
    return out;
}

// Whether an element of that name is open: the current one or one it is inside.
bool IsOpen(const TXMLTag* current, const QString& name)
{
    for (const TXMLTag* tag = current; tag; tag = tag->Parent()) {
        if (tag->GetName() == name)
            return true;
    }
    return false;
}

} // namespace

bool IsStorableXmlName(QStringView name)
{
    if (name.isEmpty() || name.startsWith(u'?') || name.startsWith(u"!--") || name.startsWith(u"!DOCTYPE")
        || name.startsWith(u"![CDATA["))
        return false;
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = name[i].unicode();
        if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFFFE || c == 0xFFFF || c == u'<' || c == u'>'
            || c == u'/' || QChar::isLowSurrogate(c))
            return false;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= n || !QChar::isLowSurrogate(name[i + 1].unicode()))
                return false;
            ++i;
        }
    }
    return true;
}

TXMLTagParser::TXMLTagParser()
{
    scanner_.SetNormalize(false);
}

TXMLTagParser::~TXMLTagParser() = default;

std::unique_ptr<TXMLTag> TXMLTagParser::PopTag()
{
    if (queue_.empty())
        return nullptr;
    std::unique_ptr<TXMLTag> tag = std::move(queue_.front());
    queue_.pop_front();
    return tag;
}

void TXMLTagParser::ParseString(const QString& text, const QString& rootName)
{
    lastError_.clear();
    scanner_.LoadFromBuffer(text);
    scanner_.StartScan();
    scanner_.SetNormalize(false); // every load switches it on

    std::unique_ptr<TXMLTag> root; // the open top-level element
    TXMLTag* current = nullptr;
    int depth = 0;
    // The names of the open elements left out (one whose name is refused and those inside it),
    // outermost first.
    std::vector<QString> skipped;
    bool warned = false;
    const auto refuse = [&] {
        if (!warned)
            qWarning("XML element or attribute with an unusable name left out");
        warned = true;
    };
    const auto close = [&] {
        if (!current)
            return;
        if (TXMLTag* parent = current->Parent()) {
            current = parent;
            --depth;
        } else {
            queue_.push_back(std::move(root));
            current = nullptr;
            depth = 0;
        }
    };

    while (scanner_.Scan()) {
        const TXmlPartKind kind = scanner_.PartKind();
        switch (kind) {
        case TXmlPartKind::StartTag:
        case TXmlPartKind::EmptyTag: {
            if (!scanner_.PartEndsOnGt())
                break; // cut off by the end of the text
            const QString& rawName = scanner_.PartName();
            const QString name = NeedsTrim(rawName) ? Trim(rawName) : rawName;
            const bool leftOut = !skipped.empty() || !IsStorableXmlName(name);
            if (depth + static_cast<qsizetype>(skipped.size()) >= kMaxDepth) {
                lastError_ = u"elements nested too deeply"_s;
                qWarning("XML text refused: %s", qUtf8Printable(lastError_));
                scanner_.Clear();
                scanner_.SetNormalize(false);
                return; // the open element goes with root
            }
            if (leftOut) {
                // Kept, such a name would be written back as something else (an empty name as an
                // end tag, a trimmed "![CDATA[" as a section) and could spoil the file it is
                // stored in.
                if (skipped.empty())
                    refuse();
                if (kind == TXmlPartKind::StartTag)
                    skipped.push_back(name);
                break;
            }
            if (!current) {
                root = std::make_unique<TXMLTag>(name);
                current = root.get();
                depth = 1;
            } else {
                current = current->AddChild(name);
                ++depth;
            }
            for (const auto& attr : scanner_.PartAttrs()) {
                if (IsStorableXmlName(attr->Name))
                    current->SetAttr(attr->Name, attr->Value);
                else
                    refuse();
            }
            if (kind == TXmlPartKind::EmptyTag)
                close();
            // The stream root's opening tag stands for a complete element.
            if (rawName == rootName)
                close();
            break;
        }
        case TXmlPartKind::EndTag: {
            if (skipped.empty()) {
                close();
                break;
            }
            const QString& rawName = scanner_.PartName();
            const QString name = NeedsTrim(rawName) ? Trim(rawName) : rawName;
            const auto match = std::find(skipped.rbegin(), skipped.rend(), name);
            if (match != skipped.rend()) {
                skipped.erase(std::prev(match.base()), skipped.end());
            } else if (IsOpen(current, name)) {
                // The left-out element was never closed (a damaged file): this end tag is its
                // parent's, or an ancestor's.
                skipped.clear();
                close();
            } else {
                skipped.pop_back();
            }
            break;
        }
        case TXmlPartKind::Content:
        case TXmlPartKind::CData:
            if (current && skipped.empty() && HasNonBlank(scanner_.PartContent()))
                current->AddText(scanner_.PartContent());
            break;
        default:
            break;
        }
    }
    if (scanner_.LastError() != TXmlScanError::None)
        lastError_ = TXmlParser::ErrorText(scanner_.LastError());
    if (!lastError_.isEmpty())
        qWarning("XML text refused: %s", qUtf8Printable(lastError_));
    // Free the text; an element still open here is dropped with root.
    scanner_.Clear();
    scanner_.SetNormalize(false);
}

void TXMLTagParser::ParseFile(const QString& fileName)
{
    lastError_.clear();
    QFile file(fileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    // Bytes that are not UTF-8 become U+FFFD.
    ParseString(QString::fromUtf8(JoinLines(file.readAll())), QString());
}

} // namespace rilo
