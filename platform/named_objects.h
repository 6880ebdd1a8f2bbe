#pragma once

#include <QString>

namespace rilo {

// The per-user folder of named objects and window endpoints, with a trailing "/":
// "$XDG_RUNTIME_DIR/rilo/", or "/tmp/rilo-<uid>/" when XDG_RUNTIME_DIR is unset or not an
// absolute path. Created with mode 0700 when missing; a folder that is not a directory of
// our own (a link, another user's) is refused. The empty text when there is no such folder.
QString UserRuntimeFolder();

// Whether a name may name an object or a window class: 1 to 100 characters of A-Z, a-z,
// 0-9, "_", "-" and ".", not beginning with "."; such a name is a plain file name as it stands.
bool IsPlainObjectName(const QString& name);

// A handle on a named object (a mutex or an event of the system) shared by the processes of
// one user. The object exists while any process holds a handle on it and vanishes with the
// last one, also when that holder is killed: each handle is a shared flock on the file
// "<name>.lock" of the runtime folder. Every create, open and test runs under one exclusive
// lock of the folder, so that "already existed" is exact when several processes race.
//
// Mutexes and events share one namespace, as they do in the system. Ownership of a mutex and
// the signalled state of an event are not kept: nothing waits on these objects, only their
// existence is observed.
class TNamedObject {
public:
    TNamedObject() = default;
    ~TNamedObject() { Close(); }
    TNamedObject(TNamedObject&& other) noexcept;
    TNamedObject& operator=(TNamedObject&& other) noexcept;
    TNamedObject(const TNamedObject&) = delete;
    TNamedObject& operator=(const TNamedObject&) = delete;

    // Creates the object, or opens it when it exists; alreadyExisted (when given) tells which.
    // A closed handle when the name is not plain or the folder cannot be used.
    static TNamedObject Create(const QString& name, bool* alreadyExisted = nullptr);
    // Opens the object only when it exists; a closed handle otherwise.
    static TNamedObject Open(const QString& name);

    bool IsOpen() const { return fd_ >= 0; }
    const QString& Name() const { return name_; }
    // Lets go of the object; the last holder removes its file.
    void Close();

private:
    TNamedObject(int fd, const QString& folder, const QString& name);

    int fd_ = -1;
    QString folder_;
    QString name_;
};

// Whether some process holds the object; the test keeps nothing open.
bool NamedObjectExists(const QString& name);

} // namespace rilo
