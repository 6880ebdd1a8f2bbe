#pragma once

#include <QByteArray>

#include <cstdint>

namespace rilo {

// GB2312 grid: lead A1..F7 times trail A1..FE; index = (lead - 0xA1) * 94 + (trail - 0xA1).
constexpr int kGbToBig5TableSize = 87 * 94;
// Big5 grid: lead A1..FE times 157 columns (trail 40..7E, then A1..FE).
constexpr int kBig5ToGbTableSize = 94 * 157;

// The entry of a character without counterpart: it converts to two spaces.
constexpr uint16_t kNoCounterpart = 0x2020;

// Big5 code (lead byte in the high half) for each GB2312 position, or kNoCounterpart.
extern const uint16_t GbToBig5Table[kGbToBig5TableSize];
// GB2312 code for each Big5 position, or kNoCounterpart.
extern const uint16_t Big5ToGbTable[kBig5ToGbTableSize];

// Byte strings one character pair at a time; every other byte is copied, so the result
// always has as many bytes as the source. Source and result may be the same object.
void GbToBig5(const QByteArray& source, QByteArray& result);
void Big5ToGb(const QByteArray& source, QByteArray& result);
QByteArray GbToBig5(const QByteArray& source);
QByteArray Big5ToGb(const QByteArray& source);

// The GbToBig5Table index of the first two bytes (ranges not tested); -1 when shorter.
int GbCodeIndex(const QByteArray& text);
// The Big5ToGbTable index of the first two bytes; -1 when shorter or the second byte is
// no trail byte. The lead byte is not tested.
int Big5CodeIndex(const QByteArray& text);

// At least two bytes, the first A1..F7 and the second A1..FE.
bool IsGbPair(const QByteArray& text);
// At least two bytes, the first at least A1 and the second 40..7E or A1..FE.
bool IsBig5Pair(const QByteArray& text);

// The two bytes of a code, high byte first.
QByteArray CodeToStr(uint16_t code);

} // namespace rilo
