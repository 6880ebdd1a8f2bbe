/*
 * Converts byte strings between GB2312 and Big5 through two lookup tables, one character pair at a
 * time. One loop, Convert, serves both directions; a Grid gives it the pair test, index formula,
 * trail test and table of the source encoding. The public functions either run that loop with one
 * of the two constant grids or apply the same tests and formulas to the first two bytes of a
 * string. Nothing here changes shared state, so calls need no order.
 */
#include "text/gb_big5.h"

namespace rilo {

namespace {

inline bool InRange(unsigned char c, unsigned char low, unsigned char high)
{
    return c >= low && c <= high;
}

inline bool IsBig5Trail(unsigned char c)
{
    return InRange(c, 0x40, 0x7E) || InRange(c, 0xA1, 0xFE);
}

// Lead and trail bytes of the wider code pages the text may really be in (936 and 950).
// A two-byte character of those that is no pair of the grid is copied whole: copying
// its lead alone would let its trail byte start a false pair with the next byte.
inline bool IsWideLead(unsigned char c)
{
    return InRange(c, 0x81, 0xFE);
}

inline bool IsGbkTrail(unsigned char c)
{
    return InRange(c, 0x40, 0x7E) || InRange(c, 0x80, 0xFE);
}

// The pair tests and index routines on two bytes.
inline bool GbPair(unsigned char lead, unsigned char trail)
{
    return InRange(lead, 0xA1, 0xF7) && InRange(trail, 0xA1, 0xFE);
}

inline int GbIndex(unsigned char lead, unsigned char trail)
{
    // The constant is 0xA1 * 94 + 0xA1, so A1 A1 gives 0 and the last pair, F7 FE, gives 86 * 94 +
    // 93 = 8177, the table's last index.
    return lead * 94 + trail - 15295;
}

inline bool Big5Pair(unsigned char lead, unsigned char trail)
{
    // The lead has no upper limit here: FF 40 passes, but its index is 14758, exactly the table
    // size, so the range test in Convert turns it away.
    return lead >= 0xA1 && IsBig5Trail(trail);
}

inline int Big5Index(unsigned char lead, unsigned char trail)
{
    // The two trail ranges form one row of 157 columns: 40..7E fill columns 0 to 62, and A1..FE go
    // on at 63. The second constant is larger by 34, the width of the gap between 7E and A1.
    if (InRange(trail, 0x40, 0x7E))
        return lead * 157 + trail - 25341;
    if (InRange(trail, 0xA1, 0xFE))
        return lead * 157 + trail - 25375;
    return -1;
}

struct Grid {
    bool (*isPair)(unsigned char, unsigned char);
    int (*index)(unsigned char, unsigned char);
    bool (*isWideTrail)(unsigned char);
    const uint16_t* table;
    int size;
};

void Convert(const QByteArray& source, QByteArray& result, const Grid& grid)
{
    const qsizetype n = source.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(source.constData());
    // Writing to a separate buffer is what lets source and result be the same object. It may start
    // uninitialized because each path below fills every byte it steps over.
    QByteArray out(n, Qt::Uninitialized);
    auto* dest = reinterpret_cast<unsigned char*>(out.data());
    qsizetype pos = 0;
    while (pos < n) {
        // After the last byte the second byte is the string's terminating zero.
        const unsigned char lead = bytes[pos];
        const unsigned char trail = pos + 1 < n ? bytes[pos + 1] : 0;
        if (grid.isPair(lead, trail)) {
            const int index = grid.index(lead, trail);
            if (index >= 0 && index < grid.size) {
                const uint16_t code = grid.table[index];
                dest[pos] = static_cast<unsigned char>(code >> 8);
                dest[pos + 1] = static_cast<unsigned char>(code & 0xFF);
                pos += 2;
                continue;
            }
        }
        dest[pos] = lead;
        if (pos + 1 < n && IsWideLead(lead) && grid.isWideTrail(trail)) {
            dest[pos + 1] = trail;
            pos += 2;
            continue;
        }
        ++pos;
    }
    result = out;
}

const Grid kGbGrid{GbPair, GbIndex, IsGbkTrail, GbToBig5Table, kGbToBig5TableSize};
const Grid kBig5Grid{Big5Pair, Big5Index, IsBig5Trail, Big5ToGbTable, kBig5ToGbTableSize};

} // namespace

namespace {

inline unsigned char Byte(const QByteArray& text, qsizetype i)
{
    // Where char is signed, a byte such as A1 would be negative without the cast and fail every
    // range test.
    return static_cast<unsigned char>(text[i]);
}

} // namespace

int GbCodeIndex(const QByteArray& text)
{
    return text.size() < 2 ? -1 : GbIndex(Byte(text, 0), Byte(text, 1));
}

int Big5CodeIndex(const QByteArray& text)
{
    return text.size() < 2 ? -1 : Big5Index(Byte(text, 0), Byte(text, 1));
}

bool IsGbPair(const QByteArray& text)
{
    return text.size() >= 2 && GbPair(Byte(text, 0), Byte(text, 1));
}

bool IsBig5Pair(const QByteArray& text)
{
    return text.size() >= 2 && Big5Pair(Byte(text, 0), Byte(text, 1));
}

QByteArray CodeToStr(uint16_t code)
{
    QByteArray bytes(2, '\0');
    bytes[0] = static_cast<char>(code >> 8);
    bytes[1] = static_cast<char>(code & 0xFF);
    return bytes;
}

void GbToBig5(const QByteArray& source, QByteArray& result)
{
    Convert(source, result, kGbGrid);
}

void Big5ToGb(const QByteArray& source, QByteArray& result)
{
    Convert(source, result, kBig5Grid);
}

QByteArray GbToBig5(const QByteArray& source)
{
    QByteArray result;
    GbToBig5(source, result);
    return result;
}

QByteArray Big5ToGb(const QByteArray& source)
{
    QByteArray result;
    Big5ToGb(source, result);
    return result;
}

} // namespace rilo
