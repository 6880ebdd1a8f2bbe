#pragma once

#include <QByteArray>
#include <QString>

namespace rilo {

// A named section of memory shared with the other processes of the same user (the system's
// paging-file-backed file mapping): the POSIX shared-memory object "/<name>.<uid>", mode 0600,
// mapped whole.
//
// A section only grows: a reader maps the size it finds, and every page it mapped stays
// there while it reads. The creator removes the name when it closes the section: processes
// that still have it open keep what they mapped, later ones no longer find it. An object of
// that name that belongs to another user is never used.
class TSharedMemory {
public:
    TSharedMemory() = default;
    ~TSharedMemory() { Close(); }
    TSharedMemory(TSharedMemory&& other) noexcept;
    TSharedMemory& operator=(TSharedMemory&& other) noexcept;
    TSharedMemory(const TSharedMemory&) = delete;
    TSharedMemory& operator=(const TSharedMemory&) = delete;

    // Creates the section, or opens it when it exists, read-write with at least the size (an
    // existing larger section keeps its size); a closed handle when the name is not plain
    // (IsPlainObjectName), the object is not the user's or it cannot be sized or mapped.
    static TSharedMemory Create(const QString& name, qsizetype size);
    // Opens an existing section read-only, mapped at its current size; a closed handle when
    // there is none (or it is not the user's).
    static TSharedMemory OpenReadOnly(const QString& name);
    // The object name the section has in the system ("/<name>.<uid>").
    static QByteArray SystemName(const QString& name);

    bool IsOpen() const { return fd_ >= 0; }
    qsizetype Size() const { return size_; }
    const char* Data() const { return static_cast<const char*>(view_); }
    // The whole section as a copy.
    QByteArray Contents() const;
    // Puts the bytes at the start of the section (the creator only), growing it when they do
    // not fit; what an earlier, longer write left after them is cleared. False when it cannot
    // be grown or mapped again, which leaves the handle closed.
    bool Write(const QByteArray& bytes);
    // Makes the section at least the size (the creator only); false as for Write.
    bool Grow(qsizetype size);
    void Close();

private:
    bool Map(qsizetype size, bool writable);

    int fd_ = -1;
    void* view_ = nullptr;
    qsizetype size_ = 0;
    // How much of the section the last write used (all of it before the first write).
    qsizetype used_ = 0;
    QByteArray systemName_;
    bool creator_ = false;
};

} // namespace rilo
