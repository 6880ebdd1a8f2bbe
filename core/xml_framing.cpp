#include "core/xml_framing.h"

#include "platform/system_text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

bool IsBlank(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0x20; });
}

bool IsNameEnd(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'>' || c == u'/';
}

// The earliest position of any of the markers, or -1.
qsizetype FirstOf(const QString& text, std::initializer_list<QStringView> markers,
    qsizetype& markerLength)
{
    qsizetype best = -1;
    for (QStringView marker : markers) {
        const qsizetype at = text.indexOf(marker);
        if (at >= 0 && (best < 0 || at < best)) {
            best = at;
            markerLength = marker.size();
        }
    }
    return best;
}

// The end of the element whose start tag ends at startTagEnd: the position of the ">" of its
// matching end tag, or -1 when that has not arrived yet. Start tags of the same name inside
// (not self-closing ones) are counted, so a nested namesake does not end the element early.
qsizetype FindElementEnd(const QString& text, const QString& name, qsizetype startTagEnd)
{
    const QString endMarker = "</"_L1 + name;
    const QString startMarker = u'<' + name;
    int depth = 0;
    qsizetype pos = startTagEnd + 1;
    for (;;) {
        const qsizetype lt = text.indexOf(u'<', pos);
        if (lt < 0)
            return -1;
        if (QStringView(text).sliced(lt).startsWith(endMarker)) {
            qsizetype at = lt + endMarker.size();
            while (at < text.size() && text.at(at).unicode() <= 0x20)
                ++at;
            if (at >= text.size())
                return -1;
            if (text.at(at) == u'>') {
                if (depth == 0)
                    return at;
                --depth;
                pos = at + 1;
                continue;
            }
        } else if (QStringView(text).sliced(lt).startsWith(startMarker)) {
            const qsizetype after = lt + startMarker.size();
            if (after >= text.size())
                return -1;
            if (IsNameEnd(text.at(after))) {
                const qsizetype gt = text.indexOf(u'>', after);
                if (gt < 0)
                    return -1;
                if (text.at(gt - 1) != u'/')
                    ++depth;
                pos = gt + 1;
                continue;
            }
        }
        pos = lt + 1;
    }
}

} // namespace

bool IsStreamEnd(const QString& chunk, const QString& rootName)
{
    return !rootName.isEmpty() && chunk.startsWith("</"_L1 + rootName);
}

QString ResyncStreamText(const QString& text)
{
    const qsizetype lt = text.indexOf(u'<');
    if (lt <= 0)
        return text;
    qsizetype startLength = 0;
    qsizetype endLength = 0;
    const qsizetype start = FirstOf(text, {u"<iq", u"<presence", u"<message"}, startLength);
    const qsizetype end = FirstOf(text, {u"</iq>", u"</presence>", u"</message>"}, endLength);
    if (start < 0 && end < 0)
        return text;
    if (start < 0)
        return QString();
    if (end < 0 || start < end)
        return text.mid(start);
    return text.mid(end + endLength);
}

bool CutFragment(QString& pending, QString& currentName, const QString& rootName,
    QString& fragment)
{
    fragment.clear();
    if (IsBlank(pending))
        return false;
    const qsizetype lt = pending.indexOf(u'<');
    if (lt < 0)
        throw EXMLStream();
    const qsizetype gt = pending.indexOf(u'>', lt);
    if (gt < 0)
        return false;
    const qsizetype slashGt = pending.indexOf("/>"_L1, lt);

    const auto cut = [&](qsizetype last) {
        fragment = pending.mid(lt, last - lt + 1);
        pending.remove(0, last + 1);
        return true;
    };

    if (currentName.isEmpty()) {
        qsizetype nameEnd = lt + 1;
        while (nameEnd < pending.size()) {
            const QChar c = pending.at(nameEnd);
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'>')
                break;
            if (c == u'/' && nameEnd + 1 < pending.size() && pending.at(nameEnd + 1) == u'>')
                break;
            ++nameEnd;
        }
        currentName = Trim(pending.mid(lt + 1, nameEnd - lt - 1));
        if (currentName.startsWith("!--"_L1)) {
            // A comment ends at "-->", whatever ">" it holds.
            const qsizetype close = pending.indexOf("-->"_L1, lt + 4);
            if (close < 0)
                return false;
            currentName.clear();
            return cut(close + 2);
        }
        // Declarations and the stream root's start tag end at their first ">".
        if (currentName.startsWith(u'?') || currentName.startsWith(u'!') || currentName == rootName) {
            currentName.clear();
            return cut(gt);
        }
    }

    if (slashGt >= 0 && gt == slashGt + 1)
        return cut(gt);

    const qsizetype end = FindElementEnd(pending, currentName, gt);
    if (end < 0)
        return false;
    return cut(end);
}

TXMLFramer::TXMLFramer(const QString& rootName, qsizetype maxPending)
    : rootName_(rootName)
    , maxPending_(maxPending)
{
}

void TXMLFramer::Frame(const QString& chunk, const std::function<void(const QString&)>& onFragment)
{
    pending_ += chunk;
    pending_ = ResyncStreamText(pending_);
    QString fragment;
    while (!pending_.isEmpty() && CutFragment(pending_, currentName_, rootName_, fragment)) {
        currentName_.clear();
        if (fragment.size() < 2 || (fragment.at(1) != u'?' && fragment.at(1) != u'!'))
            onFragment(fragment);
    }
    if (pending_.size() > maxPending_)
        throw EXMLStream(u"Received element too large"_s);
}

QStringList TXMLFramer::Frame(const QString& chunk)
{
    QStringList fragments;
    Frame(chunk, [&](const QString& fragment) { fragments.append(fragment); });
    return fragments;
}

} // namespace rilo
