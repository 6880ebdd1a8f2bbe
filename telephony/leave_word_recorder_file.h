#pragma once

// The files of the message recorder: RIFF WAVE files whose data chunk holds what was captured
// (G.729A frames in a ".sqa" file, GSM 6.10 blocks or plain PCM in a ".wav" file).

#include "media/wave_devices.h"

#include <QByteArray>
#include <QString>

namespace rilo {

// The recorder's audio codings.
enum class TRecordCoding { G729A, Gsm, Pcm };

// The format the capture device is opened with: PCM for G.729A (coded after capture) and PCM,
// the GSM format for GSM.
TWaveFormat CaptureFormat(TRecordCoding coding);
// ".sqa" for G.729A frames, ".wav" for the others.
QString RecordFileExtension(TRecordCoding coding);
// The whole file for the captured data: "RIFF" of form "WAVE" with a "fmt " chunk, a "fact"
// chunk (not for PCM) and the "data" chunk.
QByteArray RecordFileBytes(TRecordCoding coding, const QByteArray& data);
// The length of the ".sqa" header in front of the frames.
inline constexpr int kSqaHeaderBytes = 60;

} // namespace rilo
