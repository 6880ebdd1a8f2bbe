#pragma once

#include <QByteArray>
#include <QString>

namespace rilo {

// A named section of memory shared with the other processes of the same user (the system's
// paging-file-backed file mapping): the POSIX shared-memory object "/<name>.<uid>", mode 0600,
// mapped whole.
//
// The creator sizes the section to exactly what it holds and removes the name when it closes
// it: processes that still have it open keep what they mapped, later ones no longer find it.
// An object of that name that belongs to another user is never used.
class TSharedMemory {
public:
    TSharedMemory() = default;
    ~TSharedMemory() { Close(); }
    TSharedMemory(TSharedMemory&& other) noexcept;
    TSharedMemory& operator=(TSharedMemory&& other) noexcept;
    TSharedMemory(const TSharedMemory&) = delete;
    TSharedMemory& operator=(const TSharedMemory&) = delete;

    // Creates the section, or opens it when it exists, read-write with the size; a closed
    // handle when the name is not plain (IsPlainObjectName), the object is not the user's or
    // it cannot be sized or mapped.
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
    // Gives the section exactly the bytes (the creator only); false when it cannot be resized
    // or mapped again, which leaves the handle closed.
    bool Write(const QByteArray& bytes);
    void Close();

private:
    bool Map(qsizetype size, bool writable);

    int fd_ = -1;
    void* view_ = nullptr;
    qsizetype size_ = 0;
    QByteArray systemName_;
    bool creator_ = false;
};

} // namespace rilo
