#include "platform/named_objects.h"

#include <QFile>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Made when missing; refused unless it is a directory of ours (not a link), then kept at 0700.
bool EnsureOwnPrivateFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info { };
    if (::lstat(path.constData(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    return (info.st_mode & 07777) == 0700 || ::chmod(path.constData(), 0700) == 0;
}

bool Lock(int fd, int operation)
{
    for (;;) {
        if (::flock(fd, operation) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Whether a process holds the file: our exclusive try succeeds only when no lock is held.
// When it succeeds, the caller holds the exclusive lock.
bool IsHeldElsewhere(int fd)
{
    return !Lock(fd, LOCK_EX | LOCK_NB);
}

// The exclusive lock of the runtime folder under which objects are made, opened, tested and
// removed; held for the few calls of one operation only. Not held for an empty folder.
class TFolderGuard {
public:
    explicit TFolderGuard(const QString& folder)
    {
        if (folder.isEmpty())
            return;
        const QByteArray path = QFile::encodeName(folder + u".guard"_s);
        fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0 && !Lock(fd_, LOCK_EX)) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~TFolderGuard()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFolderGuard(const TFolderGuard&) = delete;
    TFolderGuard& operator=(const TFolderGuard&) = delete;

    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

QByteArray ObjectPath(const QString& folder, const QString& name)
{
    return QFile::encodeName(folder + name + u".lock"_s);
}

// One operation on the object of a name: the runtime folder, locked. Not ready when the name
// is not plain or the folder cannot be used.
struct TObjectOperation {
    explicit TObjectOperation(const QString& objectName)
        : name(objectName)
        , folder(IsPlainObjectName(objectName) ? UserRuntimeFolder() : QString())
        , guard(folder)
    {
    }
    bool Ready() const { return guard.Held(); }
    QByteArray Path() const { return ObjectPath(folder, name); }

    QString name;
    QString folder;
    TFolderGuard guard;
};

int OpenObjectFile(const QByteArray& path, int extraFlags)
{
    return ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | extraFlags, 0600);
}

// With the folder guard and the exclusive lock held: nobody holds the object, so its file goes.
void RemoveUnused(const QByteArray& path, int fd)
{
    ::unlink(path.constData());
    ::close(fd);
}

// A descriptor of the object's file when some process holds the object, else -1; the file
// that a killed last holder left is removed on the way.
int OpenHeldObject(const TObjectOperation& operation)
{
    const QByteArray path = operation.Path();
    const int fd = OpenObjectFile(path, 0);
    if (fd < 0 || IsHeldElsewhere(fd))
        return fd;
    RemoveUnused(path, fd);
    return -1;
}

// Takes the shared lock that makes a handle: the descriptor, or -1 (closed) when that fails.
// Never waits, since under the guard nobody else holds the file exclusively; our own
// exclusive lock turns into the shared one.
int TakeShared(int fd)
{
    if (fd >= 0 && !Lock(fd, LOCK_SH | LOCK_NB)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

QString UserRuntimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QByteArray folder;
    if (runtime.startsWith('/')) {
        folder = runtime + (runtime.endsWith('/') ? "rilo" : "/rilo");
    } else {
        folder = "/tmp/rilo-" + QByteArray::number(::geteuid());
    }
    if (!EnsureOwnPrivateFolder(folder))
        return QString();
    return QFile::decodeName(folder) + u'/';
}

bool IsPlainObjectName(const QString& name)
{
    if (name.isEmpty() || name.size() > 100 || name.startsWith(u'.'))
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
            || u == u'_' || u == u'-' || u == u'.';
        if (!plain)
            return false;
    }
    return true;
}

TNamedObject::TNamedObject(int fd, const QString& folder, const QString& name)
    : fd_(fd)
    , folder_(folder)
    , name_(name)
{
}

TNamedObject::TNamedObject(TNamedObject&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , folder_(std::move(other.folder_))
    , name_(std::move(other.name_))
{
}

TNamedObject& TNamedObject::operator=(TNamedObject&& other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        folder_ = std::move(other.folder_);
        name_ = std::move(other.name_);
    }
    return *this;
}

TNamedObject TNamedObject::Create(const QString& name, bool* alreadyExisted)
{
    if (alreadyExisted)
        *alreadyExisted = false;
    const TObjectOperation operation(name);
    if (!operation.Ready())
        return TNamedObject();
    int fd = OpenObjectFile(operation.Path(), O_CREAT);
    if (fd < 0)
        return TNamedObject();
    const bool existed = IsHeldElsewhere(fd);
    fd = TakeShared(fd);
    if (fd < 0)
        return TNamedObject();
    if (alreadyExisted)
        *alreadyExisted = existed;
    return TNamedObject(fd, operation.folder, name);
}

TNamedObject TNamedObject::Open(const QString& name)
{
    const TObjectOperation operation(name);
    if (!operation.Ready())
        return TNamedObject();
    const int fd = TakeShared(OpenHeldObject(operation));
    return fd < 0 ? TNamedObject() : TNamedObject(fd, operation.folder, name);
}

void TNamedObject::Close()
{
    if (fd_ < 0)
        return;
    const int fd = std::exchange(fd_, -1);
    const TFolderGuard guard(folder_);
    // The last holder gets the exclusive lock (a failed try drops our shared one, which
    // closing drops anyway).
    if (guard.Held() && !IsHeldElsewhere(fd))
        RemoveUnused(ObjectPath(folder_, name_), fd);
    else
        ::close(fd);
}

bool NamedObjectExists(const QString& name)
{
    const TObjectOperation operation(name);
    if (!operation.Ready())
        return false;
    const int fd = OpenHeldObject(operation);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace rilo
