// Another program of the same user that reads the roster snapshot.
//
// "roster_snapshot_reader NAME" opens the section NAME read-only and writes one line:
// "mode <octal> size <n> <hex of every byte>", or "none" when there is no such section.
// Registered message numbers: "roster_snapshot_reader --register NAME..." writes each
// name's number, one a line.
#include "platform/shared_memory.h"
#include "platform/window_messages.h"

#include <QString>

#include <cstdio>

#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

using namespace rilo;

int main(int argc, char* argv[])
{
    if (argc >= 2 && QString::fromUtf8(argv[1]) == QStringLiteral("--register")) {
        for (int i = 2; i < argc; ++i)
            std::printf("%u\n", RegisterWindowMessage(QString::fromUtf8(argv[i])));
        return 0;
    }
    if (argc != 2)
        return 2;
    const QString name = QString::fromUtf8(argv[1]);
    const TSharedMemory section = TSharedMemory::OpenReadOnly(name);
    if (!section.IsOpen()) {
        std::puts("none");
        return 0;
    }
    struct stat info {};
    const int fd = ::shm_open(TSharedMemory::SystemName(name).constData(), O_RDONLY, 0);
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return 1;
    ::close(fd);
    std::printf("mode %o size %lld %s\n", static_cast<unsigned>(info.st_mode & 07777),
        static_cast<long long>(section.Size()), section.Contents().toHex().constData());
    return 0;
}
