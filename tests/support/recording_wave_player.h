#pragma once

#include "support/call_log.h"
#include "ui/sound_player.h"

#include <QFileInfo>

namespace rilo::test {

// Records the files it is asked to play: "PlayWave" with the file's name and "quiet" or "now";
// "StopWave".
class RecordingWavePlayer : public TWavePlayer {
public:
    void PlayWave(const QString& file, bool onlyWhenQuiet) override
    {
        calls.Add(QStringLiteral("PlayWave"),
            { QFileInfo(file).fileName(), onlyWhenQuiet ? QStringLiteral("quiet") : QStringLiteral("now") });
    }
    void StopWave() override { calls.Add(QStringLiteral("StopWave"), {}); }

    CallLog calls;
};

} // namespace rilo::test
