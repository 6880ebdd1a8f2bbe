/*
 * Wraps a POSIX shared-memory object in a handle that owns the descriptor, the mapping and, on the
 * writing side, the name. Create and OpenReadOnly check the object's owner before mapping it and
 * return a closed handle on failure. Write goes through Grow, which may map the section anew, so a
 * pointer taken from Data earlier can be dead afterwards. Close releases it all, and failed steps
 * end there too.
 */
#include "platform/shared_memory.h"

#include "platform/named_objects.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rilo {

namespace {

// Whether the open object is the user's; its mode is narrowed to the user's access.
bool OwnObject(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid())
        return false;
    // Any group or other bit leads to fchmod: 0644 & 0077 is 0044, so the mode becomes 0600.
    return (info.st_mode & 0077) == 0 || ::fchmod(fd, 0600) == 0;
}

} // namespace

// The member initialisers make an empty handle first, so the Close inside the assignment finds
// nothing to release.
TSharedMemory::TSharedMemory(TSharedMemory&& other) noexcept
{
    *this = std::move(other);
}

TSharedMemory& TSharedMemory::operator=(TSharedMemory&& other) noexcept
{
    if (this != &other) {
        // Releases what this handle held before its fields are overwritten. The source ends up
        // closed, so its destructor neither unmaps the view nor unlinks the name.
        Close();
        fd_ = std::exchange(other.fd_, -1);
        view_ = std::exchange(other.view_, nullptr);
        size_ = std::exchange(other.size_, 0);
        used_ = std::exchange(other.used_, 0);
        systemName_ = std::exchange(other.systemName_, {});
        creator_ = std::exchange(other.creator_, false);
    }
    return *this;
}

QByteArray TSharedMemory::SystemName(const QString& name)
{
    return '/' + name.toUtf8() + '.' + QByteArray::number(::geteuid());
}

TSharedMemory TSharedMemory::Create(const QString& name, qsizetype size)
{
    TSharedMemory section;
    if (!IsPlainObjectName(name))
        return section;
    const QByteArray systemName = SystemName(name);
    // Without O_EXCL an existing object is opened too, and this handle still becomes its creator.
    const int fd = ::shm_open(systemName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return section;
    if (!OwnObject(fd)) {
        ::close(fd);
        return section;
    }
    section.fd_ = fd;
    section.systemName_ = systemName;
    section.creator_ = true;
    // Another process may have mapped more of an existing section than asked for now.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        section.Close();
        return section;
    }
    // Shrinking would take pages from under other mappings: 4096 asked of an object of 8192 stays
    // 8192.
    size = std::max<qsizetype>(size, info.st_size);
    if ((size > info.st_size && ::ftruncate(fd, size) != 0) || !section.Map(size, true))
        section.Close();
    section.used_ = section.size_;
    return section;
}

TSharedMemory TSharedMemory::OpenReadOnly(const QString& name)
{
    TSharedMemory section;
    if (!IsPlainObjectName(name))
        return section;
    const int fd = ::shm_open(SystemName(name).constData(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return section;
    struct stat info {};
    // creator_ stays false, so Grow and Write refuse and Close leaves the name in place.
    section.fd_ = fd;
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || !section.Map(info.st_size, false))
        section.Close();
    return section;
}

bool TSharedMemory::Map(qsizetype size, bool writable)
{
    if (view_)
        ::munmap(view_, static_cast<size_t>(size_));
    view_ = nullptr;
    size_ = 0;
    // mmap rejects a zero length, so an empty section counts as mapped with a null view.
    if (size <= 0)
        return true;
    void* view = ::mmap(nullptr, static_cast<size_t>(size), writable ? PROT_READ | PROT_WRITE : PROT_READ,
        MAP_SHARED, fd_, 0);
    if (view == MAP_FAILED)
        return false;
    view_ = view;
    size_ = size;
    return true;
}

QByteArray TSharedMemory::Contents() const
{
    return view_ ? QByteArray(Data(), size_) : QByteArray();
}

bool TSharedMemory::Grow(qsizetype size)
{
    if (!IsOpen() || !creator_)
        return false;
    if (size <= size_)
        return true;
    // Never cut: a reader that mapped the old size keeps every page of it.
    if (::ftruncate(fd_, size) != 0 || !Map(size, true)) {
        Close();
        return false;
    }
    return true;
}

bool TSharedMemory::Write(const QByteArray& bytes)
{
    if (!Grow(bytes.size()))
        return false;
    if (!bytes.isEmpty())
        std::memcpy(view_, bytes.constData(), static_cast<size_t>(bytes.size()));
    // With used_ at 100, writing 30 bytes clears bytes 30 to 99. Create sets used_ to the full
    // size, so the first write also clears an existing object's old content.
    if (used_ > bytes.size())
        std::memset(static_cast<char*>(view_) + bytes.size(), 0, static_cast<size_t>(used_ - bytes.size()));
    used_ = bytes.size();
    return true;
}

void TSharedMemory::Close()
{
    if (view_)
        ::munmap(view_, static_cast<size_t>(size_));
    view_ = nullptr;
    size_ = 0;
    used_ = 0;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (creator_)
        ::shm_unlink(systemName_.constData());
    creator_ = false;
    systemName_.clear();
}

} // namespace rilo
