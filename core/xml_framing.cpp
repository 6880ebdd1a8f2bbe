#include "core/xml_framing.h"

#include "platform/system_text.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

bool IsBlankChar(QChar c)
{
    return c.unicode() <= 0x20;
}

bool IsNameEnd(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'>' || c == u'/';
}

constexpr std::array<QStringView, 3> kStanzaStarts = { u"<iq", u"<presence", u"<message" };
constexpr std::array<QStringView, 3> kStanzaEnds = { u"</iq>", u"</presence>", u"</message>" };
constexpr qsizetype kLongestMarker = 11; // "</presence>"

// The marker that begins at position, or an empty view.
QStringView MarkerAt(const QString& text, qsizetype position, const std::array<QStringView, 3>& markers)
{
    const QStringView rest = QStringView(text).sliced(position);
    for (QStringView marker : markers) {
        if (rest.startsWith(marker))
            return marker;
    }
    return {};
}

// The earliest position of any of the markers at or after from, or -1.
qsizetype FirstMarker(
    const QString& text, qsizetype from, const std::array<QStringView, 3>& markers, qsizetype& markerLength)
{
    for (qsizetype lt = text.indexOf(u'<', from); lt >= 0; lt = text.indexOf(u'<', lt + 1)) {
        const QStringView marker = MarkerAt(text, lt, markers);
        if (!marker.isEmpty()) {
            markerLength = marker.size();
            return lt;
        }
    }
    return -1;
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
    const qsizetype start = FirstMarker(text, 0, kStanzaStarts, startLength);
    const qsizetype end = FirstMarker(text, 0, kStanzaEnds, endLength);
    if (start < 0 && end < 0)
        return text;
    if (start < 0)
        return QString();
    if (end < 0 || start < end)
        return text.mid(start);
    return text.mid(end + endLength);
}

bool CutFragment(QString& pending, QString& currentName, const QString& rootName, QString& fragment)
{
    TXMLFramer framer(rootName);
    framer.text_ = pending;
    framer.currentName_ = currentName;
    const bool cut = framer.CutNext(fragment);
    currentName = framer.currentName_;
    if (cut)
        pending = framer.Pending();
    return cut;
}

TXMLFramer::TXMLFramer(const QString& rootName, qsizetype maxPending)
    : rootName_(rootName)
    , maxPending_(maxPending)
{
}

// Finds the first "<" of the pending text, noting whether anything but blanks precedes it.
bool TXMLFramer::FindOpen()
{
    TCutScan& s = scan_;
    if (s.step != TStep::FindOpen)
        return true;
    for (; s.at < text_.size(); ++s.at) {
        const QChar c = text_.at(s.at);
        if (c == u'<') {
            s.lt = s.at;
            s.step = TStep::FindStartTagEnd;
            ++s.at;
            return true;
        }
        if (!IsBlankChar(c))
            s.nonBlank = true;
    }
    return false;
}

bool TXMLFramer::CutNext(QString& fragment)
{
    fragment.clear();
    TCutScan& s = scan_;
    if (!FindOpen()) {
        if (s.nonBlank)
            throw EXMLStream();
        return false;
    }

    if (s.step == TStep::FindStartTagEnd) {
        const qsizetype gt = text_.indexOf(u'>', s.at);
        if (gt < 0) {
            s.at = text_.size();
            return false;
        }
        if (currentName_.isEmpty()) {
            qsizetype nameEnd = s.lt + 1;
            // Ends at a blank, "/>" or ">"; the ">" at gt bounds it. A "<" ends it too: a name
            // holding one would let every "<" inside the element start a comparison as long
            // as the name, which a hostile peer could make cost the square of its size.
            while (nameEnd < gt) {
                const QChar c = text_.at(nameEnd);
                if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'<')
                    break;
                if (c == u'/' && text_.at(nameEnd + 1) == u'>')
                    break;
                ++nameEnd;
            }
            currentName_ = Trim(text_.mid(s.lt + 1, nameEnd - s.lt - 1));
            if (currentName_.startsWith("!--"_L1)) {
                // A comment ends at "-->", whatever ">" it holds. It names no element, so a
                // comment split across reads is searched again as a comment.
                currentName_.clear();
                s.step = TStep::FindCommentEnd;
                s.at = s.lt + 4;
            } else if (currentName_.startsWith(u'?') || currentName_.startsWith(u'!')
                || currentName_ == rootName_) {
                // Declarations and the stream root's start tag end at their first ">".
                currentName_.clear();
                return CutThrough(gt, fragment);
            }
        }
        if (s.step == TStep::FindStartTagEnd) {
            if (text_.at(gt - 1) == u'/')
                return CutThrough(gt, fragment);
            s.step = TStep::FindEndTag;
            s.at = gt + 1;
            s.depth = 0;
            s.check = TTagCheck::None;
            endMarker_ = "</"_L1 + currentName_;
            startMarker_ = u'<' + currentName_;
        }
    }

    if (s.step == TStep::FindCommentEnd) {
        const qsizetype close = text_.indexOf("-->"_L1, s.at);
        if (close < 0) {
            s.at = std::max(s.at, text_.size() - 2);
            return false;
        }
        return CutThrough(close + 2, fragment);
    }

    const qsizetype end = FindEndTag();
    return end >= 0 && CutThrough(end, fragment);
}

bool TXMLFramer::CutThrough(qsizetype last, QString& fragment)
{
    fragment = text_.mid(scan_.lt, last - scan_.lt + 1);
    DropTo(last + 1);
    return true;
}

// The position of the ">" of the end tag that closes the current element, or -1 when it has not
// arrived yet. Start tags of the same name inside (not self-closing ones) are counted, so a
// nested namesake does not end the element early. A tag that the text does not yet show whole
// is looked at again from its "<" when more text has come.
qsizetype TXMLFramer::FindEndTag()
{
    TCutScan& s = scan_;
    const qsizetype size = text_.size();
    for (;;) {
        if (s.check == TTagCheck::EndTagBlanks) {
            while (s.at < size && IsBlankChar(text_.at(s.at)))
                ++s.at;
            if (s.at >= size)
                return -1;
            s.check = TTagCheck::None;
            if (text_.at(s.at) != u'>') {
                s.at = s.tagAt + 1;
                continue;
            }
            if (s.depth == 0)
                return s.at;
            --s.depth;
            ++s.at;
            continue;
        }
        if (s.check == TTagCheck::StartTagEnd) {
            const qsizetype gt = text_.indexOf(u'>', s.at);
            if (gt < 0) {
                s.at = size;
                return -1;
            }
            if (text_.at(gt - 1) != u'/')
                ++s.depth;
            s.check = TTagCheck::None;
            s.at = gt + 1;
            continue;
        }
        const qsizetype lt = text_.indexOf(u'<', s.at);
        if (lt < 0) {
            s.at = size;
            return -1;
        }
        s.at = lt;
        // Too short yet to tell an end tag of the name from anything else; no end tag fits in
        // what follows either.
        if (size - lt < endMarker_.size())
            return -1;
        const QStringView tag = QStringView(text_).sliced(lt);
        s.tagAt = lt;
        if (tag.startsWith(endMarker_)) {
            s.check = TTagCheck::EndTagBlanks;
            s.at = lt + endMarker_.size();
        } else if (tag.startsWith(startMarker_) && IsNameEnd(text_.at(lt + startMarker_.size()))) {
            s.check = TTagCheck::StartTagEnd;
            s.at = lt + startMarker_.size();
        } else {
            s.at = lt + 1;
        }
    }
}

// The earliest stanza start (or end) marker in the pending text, or -1. Searches only text not
// searched before: the marker found stays found until the text before it is cut.
qsizetype TXMLFramer::NextMarker(TMarkerScan& scan, bool ends)
{
    if (scan.found >= start_)
        return scan.found;
    scan.found = -1;
    scan.at = std::max(scan.at, start_);
    const qsizetype found = FirstMarker(text_, scan.at, ends ? kStanzaEnds : kStanzaStarts, scan.length);
    if (found < 0) {
        // A marker may begin in the last characters and end in the next read.
        scan.at = std::max(scan.at, text_.size() - kLongestMarker + 1);
        return -1;
    }
    scan.found = found;
    scan.at = found;
    return found;
}

// Cuts pending text that does not begin with a tag back to a stanza, as ResyncStreamText does,
// until it begins with a tag or holds no marker: each round drops at least one stray end
// marker, and the text that one round keeps is never searched again by the next.
void TXMLFramer::Resync()
{
    while (FindOpen() && scan_.lt > start_) {
        const qsizetype start = NextMarker(stanzaStart_, false);
        const qsizetype end = NextMarker(stanzaEnd_, true);
        if (start < 0 && end < 0)
            return;
        // The element being assembled began in the text dropped.
        currentName_.clear();
        if (start < 0)
            DropTo(text_.size());
        else if (end < 0 || start < end)
            DropTo(start);
        else
            DropTo(end + stanzaEnd_.length);
    }
}

void TXMLFramer::DropTo(qsizetype position)
{
    start_ = position;
    scan_ = TCutScan();
    scan_.at = start_;
}

// Removes the text already cut once it is at least as long as what is pending, so that cutting
// fragments off the front costs no more than the text cut.
void TXMLFramer::Compact()
{
    if (start_ == 0 || start_ < text_.size() - start_)
        return;
    const qsizetype shift = start_;
    const auto move = [shift](qsizetype& position) {
        if (position >= 0)
            position = std::max<qsizetype>(position - shift, 0);
    };
    for (TMarkerScan* scan : { &stanzaStart_, &stanzaEnd_ }) {
        if (scan->found < shift)
            scan->found = -1;
        move(scan->found);
        move(scan->at);
    }
    move(scan_.at);
    move(scan_.lt);
    move(scan_.tagAt);
    text_.remove(0, shift);
    start_ = 0;
}

void TXMLFramer::Frame(const QString& chunk, const std::function<void(const QString&)>& onFragment)
{
    Compact();
    text_ += chunk;
    Resync();
    QString fragment;
    while (start_ < text_.size() && CutNext(fragment)) {
        currentName_.clear();
        if (fragment.size() < 2 || (fragment.at(1) != u'?' && fragment.at(1) != u'!'))
            onFragment(fragment);
    }
    if (text_.size() - start_ > maxPending_)
        throw EXMLStream(u"Received element too large"_s);
}

QStringList TXMLFramer::Frame(const QString& chunk)
{
    QStringList fragments;
    Frame(chunk, [&](const QString& fragment) { fragments.append(fragment); });
    return fragments;
}

} // namespace rilo
