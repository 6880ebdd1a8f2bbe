#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace rilo {

class TRegistryBatch;

// The per-user configuration folder "$XDG_CONFIG_HOME/rilo/" (default "~/.config/rilo/"),
// with a trailing "/". Read from the environment at every call.
QString UserConfigFolder();

// Creates the folder (and its parents) when missing; the folder itself gets mode 0700.
// False when it cannot be made.
bool EnsurePrivateFolder(const QString& folder);

// The top-level keys of the store, written under their system names ("HKEY_CURRENT_USER").
enum class TRegistryRoot {
    ClassesRoot,
    CurrentUser,
    LocalMachine,
    Users,
    CurrentConfig,
};

QString RegistryRootName(TRegistryRoot root);

class ERegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The registry as an INI file: one section per key, named by the root and the key path
// ("[HKEY_CURRENT_USER\Software\Jabber\Corvax]"), one line per value, text values as
// "name"="text" and 32-bit integers as "name"=dword:0000000a ("@" names the default value).
// Key paths and value names keep the case they were created with and are compared without
// regard to case; a leading, trailing or doubled "\" in a key path changes nothing.
//
// Every call reads the file anew, so several processes share one store; a change is made
// under a lock file and written whole through a temporary file and a rename. Lines that do
// not read are skipped.
class TRegistryStore {
public:
    // An empty name takes DefaultFileName() at each call.
    explicit TRegistryStore(const QString& fileName = QString());
    ~TRegistryStore();
    TRegistryStore(const TRegistryStore&) = delete;
    TRegistryStore& operator=(const TRegistryStore&) = delete;

    // Runs the calls the function makes on this store as one change: the file is locked and
    // read once, and written once at the end when something changed - also when the function
    // throws, with the changes made until then. Inside, reads see those changes. Nested runs
    // join the outer one. The lock is held for the whole run: another store of the same file
    // must not change it from inside.
    void Batch(const std::function<void()>& changes);

    // UserConfigFolder() + "registry.ini".
    static QString DefaultFileName();
    QString FileName() const;

    // A key exists when it was created, holds values, or has a sub-key.
    bool KeyExists(TRegistryRoot root, const QString& key) const;
    // Creates the key (a no-op when it exists). Throws ERegistryError when the store cannot
    // be written or the path is not a key name.
    void CreateKey(TRegistryRoot root, const QString& key);
    // Deletes the key with its values and sub-keys; false when it did not exist.
    bool DeleteKey(TRegistryRoot root, const QString& key);

    // Names of the direct sub-keys and of the values, in file order.
    QStringList GetKeyNames(TRegistryRoot root, const QString& key) const;
    QStringList GetValueNames(TRegistryRoot root, const QString& key) const;

    bool ValueExists(TRegistryRoot root, const QString& key, const QString& name) const;
    // Nothing when the value is missing or of the other kind.
    std::optional<QString> ReadString(TRegistryRoot root, const QString& key, const QString& name) const;
    std::optional<qint32> ReadInteger(TRegistryRoot root, const QString& key, const QString& name) const;

    // Write the value, creating the key when absent; throw ERegistryError on failure.
    void WriteString(TRegistryRoot root, const QString& key, const QString& name, const QString& value);
    void WriteInteger(TRegistryRoot root, const QString& key, const QString& name, qint32 value);
    // False when the value did not exist.
    bool DeleteValue(TRegistryRoot root, const QString& key, const QString& name);

private:
    QString fileName_;
    std::unique_ptr<TRegistryBatch> batch_;
};

} // namespace rilo
