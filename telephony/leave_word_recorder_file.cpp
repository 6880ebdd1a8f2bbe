/*
 * Builds the complete bytes of a recording in memory by nesting chunks. RecordFileBytes gathers
 * the form type and the inner chunks in one array and wraps them in the outer chunk last, when
 * their total size is known. The coding alone picks the format record, the fact value and the file
 * extension, so callers must pass the same coding to each function.
 */
#include "telephony/leave_word_recorder_file.h"

#include <QtEndian>

namespace rilo {

namespace {

void Put16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void Put32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void PutChunk(QByteArray& out, const char* id, const QByteArray& body)
{
    out.append(id, 4);
    Put32(out, quint32(body.size()));
    out.append(body);
}

// The format record as the file keeps it: the six fields, then for the compressed codings the
// extra size 2 and the extra word.
QByteArray FormatRecord(const TWaveFormat& format, int extraWord)
{
    QByteArray record;
    Put16(record, format.FormatTag);
    Put16(record, format.Channels);
    Put32(record, format.SamplesPerSec);
    Put32(record, format.AvgBytesPerSec);
    Put16(record, format.BlockAlign);
    Put16(record, format.BitsPerSample);
    // A negative extra word leaves a plain 16-byte record; otherwise the record takes 20 bytes.
    if (extraWord >= 0) {
        Put16(record, 2);
        Put16(record, quint16(extraWord));
    }
    return record;
}

// The numbers depend on each other: 8000 samples a second in blocks of 320 make 25 blocks, and 25
// times 65 bytes is 1625.
constexpr TWaveFormat kGsmFormat { 0x0031, 1, 8000, 1625, 65, 0 };
constexpr TWaveFormat kSqaFormat { 0, 1, 8000, 1000, 10, 16 };
constexpr int kGsmSamplesPerBlock = 320;
constexpr int kSqaExtraWord = 160;

} // namespace

TWaveFormat CaptureFormat(TRecordCoding coding)
{
    return coding == TRecordCoding::Gsm ? kGsmFormat : TWaveFormat();
}

QString RecordFileExtension(TRecordCoding coding)
{
    return coding == TRecordCoding::G729A ? QStringLiteral(".sqa") : QStringLiteral(".wav");
}

QByteArray RecordFileBytes(TRecordCoding coding, const QByteArray& data)
{
    // The form type counts towards the outer size, so it goes into the body first.
    QByteArray body("WAVE");
    const auto length = quint32(data.size());
    QByteArray fact;
    switch (coding) {
    case TRecordCoding::G729A:
        // With this 20-byte record and the fact chunk, the header comes to kSqaHeaderBytes: 12 +
        // 28 + 12 + 8 = 60.
        PutChunk(body, "fmt ", FormatRecord(kSqaFormat, kSqaExtraWord));
        // The length of the PCM the frames decode to.
        Put32(fact, length * 16);
        break;
    case TRecordCoding::Gsm:
        PutChunk(body, "fmt ", FormatRecord(kGsmFormat, kGsmSamplesPerBlock));
        // The number of samples, rounded up.
        Put32(fact, quint32((quint64(length) * 8000 + 1624) / 1625));
        break;
    case TRecordCoding::Pcm:
        PutChunk(body, "fmt ", FormatRecord(TWaveFormat(), -1));
        break;
    }
    if (!fact.isEmpty())
        PutChunk(body, "fact", fact);
    PutChunk(body, "data", data);
    QByteArray file;
    PutChunk(file, "RIFF", body);
    return file;
}

} // namespace rilo
