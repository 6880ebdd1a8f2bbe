#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <stdexcept>
#include <string>

namespace rilo::test {

// A sentence of synthesised speech as 8 kHz 16-bit mono PCM, made at run time with espeak-ng
// and sox (the install script provides both). Throws when either is missing or fails, so a
// test without its speech fails rather than passing on silence.
inline QByteArray MakeSpeechPcm(const QString& sentence)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        throw std::runtime_error("no temporary folder for the speech");
    const QString wave = folder.filePath("speech.wav");
    const QString raw = folder.filePath("speech.raw");
    const auto run = [](const QString& program, const QStringList& args) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, args);
        if (!process.waitForStarted())
            throw std::runtime_error(program.toStdString() + " is missing: run tools/install-deps.sh");
        process.waitForFinished(-1);
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            throw std::runtime_error(program.toStdString() + " failed: " + process.readAll().toStdString());
    };
    run("espeak-ng", { "-v", "en", "-s", "150", "-w", wave, sentence });
    run("sox", { wave, "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw });
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("sox wrote no speech");
    return file.readAll();
}

// The sentence the media tests and benchmarks speak: several seconds of varied sounds.
inline constexpr char kSpeechSentence[]
    = "The quick brown fox jumps over the lazy dog. Speech coding keeps the voice clear at eight "
      "kilobits per second, while the birch canoe slid on the smooth planks.";

} // namespace rilo::test
