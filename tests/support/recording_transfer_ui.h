/*
 * Answers the questions of a file transfer from fields the test fills in and keeps what the
 * transfer showed, played or opened, so no dialog appears. Unless changed, the fields give no
 * path, an empty file list and no second choice, but enough disk space.
 */
#pragma once

#include "media/file_transfer.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace rilo::test {

// The dialogs answer as the test says; toasts and notices are recorded.
class RecordingTransferUi : public TTransferUi {
public:
    void Toast(QWidget*, const QString& text) override { toasts << text; }
    void PlayNotifySound(int kind) override { sounds << kind; }
    std::optional<QString> ChooseSendFile(QWidget*, const QString&) override { return sendFile; }
    QStringList ChooseSendFiles(QWidget*) override { return sendFiles; }
    std::optional<QString> ChooseSaveFile(
        QWidget*, const QString&, const QString& folder, const QString& name) override
    {
        proposed << folder + u'|' + name;
        // Runs while the dialog counts as open: the proposal is already recorded and saveAs is not
        // yet read, so the callback can still change the answer.
        if (onSaveDialog)
            onSaveDialog();
        return saveAs;
    }
    bool AskChooseAgain() override
    {
        ++spaceQuestions;
        return chooseAgain;
    }
    bool HasFreeDiskSpace(const QString&, qint64) override
    {
        // Answers are used up front to back, then there is room: a list of just false refuses once
        // and accepts from the second question on.
        if (freeSpaceAnswers.isEmpty())
            return true;
        return freeSpaceAnswers.takeFirst();
    }
    void Notify(QWidget*, const QString& text) override { notices << text; }
    void OpenFile(const QString& path) override { opened << path; }

    QStringList toasts;
    QList<int> sounds;
    QStringList notices;
    QStringList opened;
    QStringList proposed;
    std::optional<QString> sendFile;
    QStringList sendFiles;
    std::optional<QString> saveAs;
    std::function<void()> onSaveDialog;
    QList<bool> freeSpaceAnswers;
    bool chooseAgain = false;
    int spaceQuestions = 0;
};

} // namespace rilo::test
