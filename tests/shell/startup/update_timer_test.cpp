/*
 * Drives the hourly start of the downloader with a manual clock, so hours pass without waiting.
 * StartUpdateTimer creates one timer for the whole process, which UpdateTimer returns until
 * StopUpdateTimer removes it. Most tests pass in a launcher that only records the program and the
 * time; the last one lets a real script run and waits for the file it writes.
 */
#include "shell/startup/update_timer.h"

#include "support/event_loop.h"
#include "support/gui_application.h"
#include "support/manual_clock.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

constexpr qint64 kHour = 3600000;

class UpdateTimerTest : public ::testing::Test {
protected:
    // The timer outlives a test unless it is stopped, and it holds the clock's source and a
    // callback that captures this fixture. It has to go before the members do.
    void TearDown() override { StopUpdateTimer(); }

    QString Folder() const { return dir_.path() + u'/'; }
    QString Downloader() const { return Folder() + u"Velmora"_s; }
    void PlaceDownloader(const QByteArray& content = "#!/bin/sh\n")
    {
        ASSERT_TRUE(test::WriteBytes(Downloader(), content));
        // The owner's execute bit is added because the script is started directly as a program in
        // the last test.
        ASSERT_TRUE(QFile::setPermissions(Downloader(), QFile::permissions(Downloader()) | QFile::ExeOwner));
    }
    void Start()
    {
        StartUpdateTimer(Folder(), clock_.Source(), [this](const QString& program) {
            // The timer is off while the downloader starts.
            EXPECT_FALSE(UpdateTimer()->Timer().IsActive());
            starts_.append(program);
            startTimes_.append(clock_.Now());
        });
    }

    QTemporaryDir dir_;
    test::ManualClock clock_;
    QStringList starts_;
    QList<qint64> startTimes_;
};

TEST_F(UpdateTimerTest, StartsTheDownloaderEveryHour)
{
    PlaceDownloader();
    Start();
    // One millisecond short of the hour nothing may start; the next millisecond completes it.
    clock_.Advance(kHour - 1);
    EXPECT_TRUE(starts_.isEmpty());
    clock_.Advance(1);
    EXPECT_EQ(starts_, QStringList{Downloader()});
    // A single step over two hours still gives two starts, each at its own due time: 2 and 3
    // hours, not both at 3.
    clock_.Advance(2 * kHour);
    EXPECT_EQ(startTimes_, (QList<qint64>{kHour, 2 * kHour, 3 * kHour}));
    EXPECT_TRUE(UpdateTimer()->Timer().IsActive());
}

TEST_F(UpdateTimerTest, MissingDownloaderIsSkippedAndTicksGoOn)
{
    Start();
    clock_.Advance(2 * kHour);
    EXPECT_TRUE(starts_.isEmpty());
    EXPECT_TRUE(UpdateTimer()->Timer().IsActive());

    // The downloader appears while the timer is running; the next tick finds it without a new
    // Start.
    PlaceDownloader();
    clock_.Advance(kHour);
    EXPECT_EQ(starts_.size(), 1);

    ASSERT_TRUE(QFile::remove(Downloader()));
    clock_.Advance(3 * kHour);
    EXPECT_EQ(starts_.size(), 1);
    EXPECT_TRUE(UpdateTimer()->Timer().IsActive());

    // A folder of that name is no program either.
    ASSERT_TRUE(QDir(Folder()).mkdir(u"Velmora"_s));
    clock_.Advance(kHour);
    EXPECT_EQ(starts_.size(), 1);
}

TEST_F(UpdateTimerTest, OneTimerWhoseCountASecondStartLeavesAlone)
{
    PlaceDownloader();
    Start();
    TUpdate* first = UpdateTimer();
    // Half an hour, a second Start, then another half hour: the tick comes at 1 hour. Had the
    // second Start begun the count anew, it would come at 1.5 hours and startTimes_ would still be
    // empty.
    clock_.Advance(kHour / 2);
    Start();
    EXPECT_EQ(UpdateTimer(), first);
    clock_.Advance(kHour / 2);
    EXPECT_EQ(startTimes_, QList<qint64>{kHour});

    StopUpdateTimer();
    EXPECT_EQ(UpdateTimer(), nullptr);
    clock_.Advance(2 * kHour);
    EXPECT_EQ(starts_.size(), 1);
    // Stopping when there is no timer must do no harm; TearDown does it once more after this.
    StopUpdateTimer();
}

TEST_F(UpdateTimerTest, StartsARealProgramDetached)
{
    test::EnsureGuiApplication();
    const QString marker = Folder() + u"started"_s;
    // The script writes the number of its arguments, so "0" in the marker shows both that it ran
    // and that it was given none.
    PlaceDownloader("#!/bin/sh\necho \"$#\" > \"" + QFile::encodeName(marker) + "\"\n");
    StartUpdateTimer(Folder(), clock_.Source());
    clock_.Advance(kHour);
    // The script runs in its own process, so the marker may be absent or still empty at first. The
    // check repeats until the full content is there.
    ASSERT_TRUE(test::PumpUntil([&] {
        QFile file(marker);
        return file.open(QIODevice::ReadOnly) && file.readAll() == "0\n";
    }));
}

} // namespace
} // namespace rilo
