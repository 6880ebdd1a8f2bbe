// Another program of the same user that reads the roster snapshot.
//
// "roster_snapshot_reader NAME" opens the section NAME read-only and writes one line:
// "mode <octal> size <n> <hex of every byte>", or "none" when there is no such section.
#include "platform/shared_memory.h"

#include <QString>

#include <cstdio>

#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

using namespace rilo;

int main(int argc, char* argv[])
{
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
