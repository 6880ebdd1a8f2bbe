/*
 * Starts programs detached, so that they outlive the launcher, and waits for them through a
 * process descriptor, since a detached program is not a child that waitpid could collect.
 */
#include "updater/launcher/program_runner.h"

#include "platform/program_objects.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <cerrno>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace rilo::updater {

void StartClientAndDownloader(
    IProgramRunner& runner, const QString& programFolder, const QString& clientWorkingFolder)
{
    std::optional<qint64> client;
    for (int attempt = 0; attempt < kClientStartTries && !client; ++attempt)
        client = runner.Start(programFolder + kClientProgram, clientWorkingFolder);
    // Without a client there is nothing to wait for, but the downloader is started all the same.
    if (client)
        runner.WaitForExit(*client, kClientWaitMs);
    runner.Start(programFolder + kDownloaderProgram);
}

std::optional<qint64> TProcessRunner::Start(const QString& program, const QString& workingFolder)
{
    qint64 processId = 0;
    if (!QProcess::startDetached(program, {}, workingFolder, &processId) || processId <= 0)
        return std::nullopt;
    return processId;
}

void TProcessRunner::WaitForExit(qint64 processId, int timeoutMs)
{
    // A process that has already ended and been reaped has no descriptor: nothing to wait for.
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(processId), 0));
    if (fd < 0)
        return;
    const QDeadlineTimer deadline(timeoutMs);
    pollfd wait { fd, POLLIN, 0 };
    // A signal can interrupt the wait. It then goes on with the time that remains, so repeated
    // signals do not extend the limit.
    while (::poll(&wait, 1, int(deadline.remainingTime())) < 0 && errno == EINTR) { }
    ::close(fd);
}

} // namespace rilo::updater
