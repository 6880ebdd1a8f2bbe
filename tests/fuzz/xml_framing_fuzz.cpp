// libFuzzer target for the framing of received stream text. The first byte n and the n bytes
// after it give the lengths of the reads (1 to 256 characters, used in turn); the rest is the
// text, as UTF-8. Built only by tools/fuzz.sh.
//
// The framer, which resumes each search where the last one stopped, must cut exactly what a
// framing that rescans all pending text on every read cuts; the fragments must be pieces of
// the text fed, in order; and unless resynchronising dropped text (which depends on where the
// reads end), reading the text in one piece must give the same fragments.

#include "core/xml_framing.h"
#include "fuzz_support.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

using namespace Qt::StringLiterals;
using namespace rilo;
using rilo::fuzz::Check;

namespace {

const QString kRoot = u"stream:stream"_s;
// Small enough for the inputs to reach it.
constexpr qsizetype kMaxPending = 4096;

bool IsHandedOver(const QString& fragment)
{
    return fragment.at(1) != u'?' && fragment.at(1) != u'!';
}

// The framing without any saved search: every read resynchronises and cuts the whole pending
// text from its start.
struct TRescanFramer {
    QString pending;
    QString name;
    bool resynced = false;

    void Frame(const QString& chunk, QStringList& fragments)
    {
        pending += chunk;
        for (QString kept = ResyncStreamText(pending); kept != pending; kept = ResyncStreamText(pending)) {
            pending = kept;
            name.clear();
            resynced = true;
        }
        QString fragment;
        while (!pending.isEmpty() && CutFragment(pending, name, kRoot, fragment)) {
            name.clear();
            if (IsHandedOver(fragment))
                fragments.append(fragment);
        }
        if (pending.size() > kMaxPending)
            throw EXMLStream();
    }
};

// Feeds one read to a framer; false when the framer refused the text.
template <typename Framer> bool Feed(Framer&& frame)
{
    try {
        frame();
        return true;
    } catch (const EXMLStream&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t lengthCount = data[0] % 16;
    if (size < 1 + lengthCount)
        return 0;
    const QString text = fuzz::DecodeText(data + 1 + lengthCount, size - 1 - lengthCount, true);

    std::vector<QString> chunks;
    for (qsizetype at = 0, turn = 0; at < text.size(); ++turn) {
        const qsizetype length = lengthCount == 0 ? text.size() : data[1 + turn % lengthCount] + 1;
        chunks.push_back(text.mid(at, length));
        at += length;
    }

    TXMLFramer framer(kRoot, kMaxPending);
    TRescanFramer rescan;
    QStringList fragments;
    QStringList expected;
    bool refused = false;
    for (const QString& chunk : chunks) {
        const bool framed
            = Feed([&] { framer.Frame(chunk, [&](const QString& f) { fragments.append(f); }); });
        const bool rescanned = Feed([&] { rescan.Frame(chunk, expected); });
        Check(framed == rescanned);
        Check(fragments == expected);
        if (!framed) {
            refused = true;
            break;
        }
        Check(framer.Pending() == rescan.pending);
        Check(framer.CurrentName() == rescan.name);
    }

    // Pieces of the text, in order, never overlapping.
    qsizetype cursor = 0;
    for (const QString& fragment : fragments) {
        Check(fragment.startsWith(u'<') && fragment.endsWith(u'>'));
        const qsizetype at = text.indexOf(fragment, cursor);
        Check(at >= 0);
        cursor = at + fragment.size();
    }

    if (rescan.resynced || ResyncStreamText(text) != text)
        return 0;
    TXMLFramer whole(kRoot);
    QStringList once;
    const bool framedWhole = Feed([&] { whole.Frame(text, [&](const QString& f) { once.append(f); }); });
    if (refused) {
        // A read may end where the pending text holds no tag yet: what came before stays right.
        Check(once.mid(0, fragments.size()) == fragments);
    } else {
        Check(framedWhole);
        Check(once == fragments);
        Check(whole.Pending() == framer.Pending());
        Check(whole.CurrentName() == framer.CurrentName());
    }
    return 0;
}
