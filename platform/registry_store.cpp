/*
 * Keeps registry-like keys and values in a text file of "[path]" sections. A call turns root and
 * key into one full path, then works on a TDocument parsed from the file: reads go through
 * CurrentDocument, and changes go through Modify, which locks, re-reads, applies and writes only
 * if something changed. Inside Batch, both use one document held in memory under the lock, and the
 * file is written at most once, at the end. Reads outside a batch take no lock; they rely on
 * QSaveFile putting a complete file in place of the old one. Names compare without regard to case
 * throughout.
 */
#include "platform/registry_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// A value is either text or a number, and the member not in use stays at its default. An empty
// name is the key's default value, written as "@" in the file.
struct TValue {
    QString name;
    bool isInteger = false;
    QString text;
    qint32 number = 0;
};

// The keys form a flat list, not a tree: a parent may have no entry of its own and is then implied
// by the paths below it.
struct TKey {
    QString path; // root name and key path, "\"-separated, no empty segments
    std::vector<TValue> values;
};

using TDocument = std::vector<TKey>;

// The one comparison for key paths and value names. Using another elsewhere could let two
// spellings of a name exist side by side.
bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Key paths are written unescaped on a single line, so a line break in one would split its section
// heading.
bool HasControlChars(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x20)
            return true;
    }
    return false;
}

// "\Software\\Jabber\" -> "Software\Jabber"; nothing for names that cannot be key names.
std::optional<QString> NormalisePath(const QString& path)
{
    if (HasControlChars(path))
        return std::nullopt;
    QStringList parts;
    for (const QString& part : path.split(u'\\', Qt::SkipEmptyParts))
        parts.append(part);
    return parts.join(u'\\');
}

// An empty key names the root itself. "Software\Jabber" under CurrentUser gives
// "HKEY_CURRENT_USER\Software\Jabber".
std::optional<QString> FullPath(TRegistryRoot root, const QString& key)
{
    const auto path = NormalisePath(key);
    if (!path)
        return std::nullopt;
    return path->isEmpty() ? RegistryRootName(root) : RegistryRootName(root) + u'\\' + *path;
}

// For calls that write, where a bad key name must not go unnoticed; reads and deletions use
// FullPath and treat such a key as absent.
QString FullPathOrThrow(TRegistryRoot root, const QString& key)
{
    const auto path = FullPath(root, key);
    if (!path)
        throw ERegistryError("registry key name holds control characters");
    return *path;
}

// Strictly below, at any depth; a path is not below itself. The separator test keeps "A\BC" from
// counting as a child of "A\B", and the length test runs first so that at() stays in range.
bool IsBelow(const QString& path, const QString& parent)
{
    return path.size() > parent.size() + 1 && path.at(parent.size()) == u'\\'
        && SameName(path.left(parent.size()), parent);
}

// Quoted text of the file: backslash, quote and line breaks escaped.
QString Quote(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'\\': out += u"\\\\"_s; break;
        case u'"': out += u"\\\""_s; break;
        case u'\n': out += u"\\n"_s; break;
        case u'\r': out += u"\\r"_s; break;
        case u'\t': out += u"\\t"_s; break;
        default: out += c; break;
        }
    }
    out += u'"';
    return out;
}

// Reads a quoted text starting at pos (at the opening quote); pos ends after the closing one.
std::optional<QString> Unquote(const QString& line, qsizetype& pos)
{
    if (pos >= line.size() || line.at(pos) != u'"')
        return std::nullopt;
    QString out;
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line.at(pos);
        if (c == u'"') {
            ++pos;
            return out;
        }
        if (c != u'\\') {
            out += c;
            continue;
        }
        // A backslash as the last character has nothing to escape, so the text is malformed.
        if (++pos >= line.size())
            return std::nullopt;
        switch (line.at(pos).unicode()) {
        case u'n': out += u'\n'; break;
        case u'r': out += u'\r'; break;
        case u't': out += u'\t'; break;
        // Handles the escaped backslash and quote, and takes any other escaped character as it
        // stands.
        default: out += line.at(pos); break;
        }
    }
    // The line ended before a closing quote.
    return std::nullopt;
}

std::optional<TValue> ParseValueLine(const QString& line)
{
    TValue value;
    qsizetype pos = 0;
    if (line.startsWith(u'@')) {
        pos = 1;
    } else {
        auto name = Unquote(line, pos);
        // The default value has "@" as its only spelling, so a quoted empty name is refused.
        if (!name || name->isEmpty())
            return std::nullopt;
        value.name = *name;
    }
    while (pos < line.size() && line.at(pos) == u' ')
        ++pos;
    if (pos >= line.size() || line.at(pos) != u'=')
        return std::nullopt;
    ++pos;
    while (pos < line.size() && line.at(pos) == u' ')
        ++pos;
    const QString rest = line.mid(pos);
    if (rest.startsWith(u"dword:"_s, Qt::CaseInsensitive)) {
        const QString digits = rest.mid(6).trimmed();
        bool ok = false;
        const uint number = digits.toUInt(&ok, 16);
        // At most 8 hex digits, the width of 32 bits.
        if (!ok || digits.isEmpty() || digits.size() > 8)
            return std::nullopt;
        value.isInteger = true;
        // The bits are kept and read as signed, so "dword:ffffffff" becomes -1. SerialiseDocument
        // does the reverse.
        value.number = static_cast<qint32>(number);
        return value;
    }
    auto text = Unquote(line, pos);
    if (!text)
        return std::nullopt;
    value.text = *text;
    return value;
}

TKey* FindKey(TDocument& doc, const QString& path)
{
    for (TKey& key : doc) {
        if (SameName(key.path, path))
            return &key;
    }
    return nullptr;
}

const TKey* FindKey(const TDocument& doc, const QString& path)
{
    // The search changes nothing, so casting const away here only saves a second loop; the result
    // is const again.
    return FindKey(const_cast<TDocument&>(doc), path);
}

// The pointer refers into key.values and is valid only until that vector grows or shrinks.
TValue* FindValue(TKey& key, const QString& name)
{
    for (TValue& value : key.values) {
        if (SameName(value.name, name))
            return &value;
    }
    return nullptr;
}

// Sets the value of that name (its stored name keeps its case), adding it when it is missing;
// false when it held that value already.
bool StoreValue(TKey& key, const QString& name, bool isInteger, const QString& text, qint32 number)
{
    TValue* existing = FindValue(key, name);
    if (!existing) {
        key.values.push_back(TValue{name, isInteger, {}, 0});
        // A new value always reaches the assignments below and returns true, even for empty text
        // or 0.
        existing = &key.values.back();
    } else if (existing->isInteger == isInteger && existing->text == text && existing->number == number) {
        return false;
    }
    // Both members are set each time, so turning a number into text also resets the number, and
    // the comparison above stays exact.
    existing->isInteger = isInteger;
    existing->text = text;
    existing->number = number;
    return true;
}

// Lenient by design of its loop: a line it cannot parse is skipped and the rest still loads.
// Skipped lines and comments have no place in TDocument, so they are gone from the file after the
// next write.
TDocument ParseDocument(const QByteArray& bytes)
{
    TDocument doc;
    TKey* current = nullptr;
    const QString text = QString::fromUtf8(bytes);
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // The last bracket closes the heading, so a key name may itself contain "]". For "[]"
            // close is 1 and the heading is refused.
            const qsizetype close = line.lastIndexOf(u']');
            const auto path = close > 1 ? NormalisePath(line.mid(1, close - 1)) : std::nullopt;
            if (!path || path->isEmpty()) {
                // Values under an unusable heading are skipped until the next valid one, so they
                // cannot end up in the preceding key.
                current = nullptr;
                continue;
            }
            // A heading that appears twice continues the first entry. The pointer is set anew
            // after every push_back, which may move the keys.
            current = FindKey(doc, *path);
            if (!current) {
                doc.push_back(TKey{*path, {}});
                current = &doc.back();
            }
            continue;
        }
        if (!current)
            continue;
        auto value = ParseValueLine(line);
        if (!value)
            continue;
        // Of two values with the same name the later line wins, including its spelling of the
        // name.
        if (TValue* existing = FindValue(*current, value->name))
            *existing = std::move(*value);
        else
            current->values.push_back(std::move(*value));
    }
    return doc;
}

QByteArray SerialiseDocument(const TDocument& doc)
{
    QString out;
    for (const TKey& key : doc) {
        out += u'[' + key.path + u"]\n"_s;
        for (const TValue& value : key.values) {
            out += value.name.isEmpty() ? u"@"_s : Quote(value.name);
            out += u'=';
            // The cast to unsigned avoids a minus sign: -1 is written as dword:ffffffff and 10 as
            // dword:0000000a.
            if (value.isInteger)
                out += u"dword:"_s + QString::number(static_cast<quint32>(value.number), 16).rightJustified(8, u'0');
            else
                out += Quote(value.text);
            out += u'\n';
        }
        out += u'\n';
    }
    return out.toUtf8();
}

TDocument ReadDocument(const QString& fileName)
{
    QFile file(fileName);
    // A missing file reads as an empty document, which is how a new store starts.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ParseDocument(file.readAll());
}

// An exclusive lock on "<file>.lock" for the read-modify-write of a change.
class TStoreLock {
public:
    // Locks a separate file because WriteDocument replaces the registry file; a lock on that file
    // would stay with the replaced one. The lock belongs to this one open descriptor, so a second
    // TStoreLock on the same file waits even within the same process.
    explicit TStoreLock(const QString& fileName)
    {
        const QString folder = QFileInfo(fileName).absolutePath();
        if (!EnsurePrivateFolder(folder))
            throw ERegistryError("cannot create the registry folder " + folder.toStdString());
        const QByteArray lockName = QFile::encodeName(fileName + u".lock"_s);
        fd_ = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            throw ERegistryError("cannot open the registry lock " + lockName.toStdString());
        while (::flock(fd_, LOCK_EX) != 0) {
            // A signal only restarts the wait. On a real failure the descriptor is closed here,
            // since the destructor does not run for an object whose constructor throws.
            if (errno != EINTR) {
                ::close(fd_);
                throw ERegistryError("cannot lock the registry " + lockName.toStdString());
            }
        }
    }
    ~TStoreLock() { ::close(fd_); }
    TStoreLock(const TStoreLock&) = delete;
    TStoreLock& operator=(const TStoreLock&) = delete;

private:
    int fd_ = -1;
};

void WriteDocument(const QString& fileName, const TDocument& doc)
{
    // QSaveFile writes to a temporary file and commit renames it over the old one, so a failure
    // before that leaves the old registry intact.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw ERegistryError("cannot write the registry " + fileName.toStdString());
    const QByteArray bytes = SerialiseDocument(doc);
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw ERegistryError("cannot write the registry " + fileName.toStdString());
}

} // namespace

// The store's document while a batch runs, held under the lock.
class TRegistryBatch {
public:
    explicit TRegistryBatch(const QString& fileName)
        : lock(fileName)
        , doc(ReadDocument(fileName))
    {
    }
    // Must be declared before doc: members are initialised in this order, and the file may be read
    // only once the lock is held.
    TStoreLock lock;
    TDocument doc;
    bool changed = false;
};

namespace {

// The document as the store sees it: the batch's, or the file's.
TDocument CurrentDocument(const QString& fileName, const TRegistryBatch* batch)
{
    // Returns a copy in both cases, so a reader cannot alter the batch's document. Reads inside a
    // batch see its changes before they are in the file.
    return batch ? batch->doc : ReadDocument(fileName);
}

// Runs a change under the lock; the file is written only when the change says so. In a batch
// the change goes to the batch's document, written when the batch ends.
template <typename Change>
auto Modify(const QString& fileName, TRegistryBatch* batch, Change change)
{
    // The batch already holds the lock; taking it again here would wait forever. The change
    // callback returns a pair: whether the document changed, and the result for the caller.
    if (batch) {
        auto [changed, result] = change(batch->doc);
        batch->changed = batch->changed || changed;
        return result;
    }
    TStoreLock lock(fileName);
    // Read after locking, so that changes another process has just written are not lost.
    TDocument doc = ReadDocument(fileName);
    auto [changed, result] = change(doc);
    if (changed)
        WriteDocument(fileName, doc);
    return result;
}

// The reference is valid only until another key is added. added is set to true but never to false,
// so the caller has to initialise it.
TKey& FindOrAddKey(TDocument& doc, const QString& path, bool* added = nullptr)
{
    if (TKey* key = FindKey(doc, path))
        return *key;
    if (added)
        *added = true;
    doc.push_back(TKey{path, {}});
    return doc.back();
}

// Stricter than the file needs for line breaks and tabs, which Quote could escape, and the same
// rule as for key names. Values themselves are not checked.
void CheckValueName(const QString& name)
{
    if (HasControlChars(name))
        throw ERegistryError("registry value name holds control characters");
}

} // namespace

QString UserConfigFolder()
{
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base-directory rules ask.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + u"/.config"_s;
    // cleanPath drops a trailing slash, so "/data/cfg/" and "/data/cfg" both give
    // "/data/cfg/rilo/".
    return QDir::cleanPath(base) + u"/rilo/"_s;
}

bool EnsurePrivateFolder(const QString& folder)
{
    // Without the trailing slash, absolutePath below gives the parent; with it, it would give the
    // folder itself.
    const QString clean = QDir::cleanPath(folder);
    // A folder that exists is accepted with the mode it has; 0700 applies only to one made here,
    // and only to the last level of the path.
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).absolutePath();
    if (!QDir().mkpath(parent))
        return false;
    const QByteArray name = QFile::encodeName(clean);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // EEXIST may mean that another process was quicker or that a plain file has this name; only a
    // directory counts.
    return QFileInfo(clean).isDir();
}

QString RegistryRootName(TRegistryRoot root)
{
    switch (root) {
    case TRegistryRoot::ClassesRoot: return u"HKEY_CLASSES_ROOT"_s;
    case TRegistryRoot::CurrentUser: return u"HKEY_CURRENT_USER"_s;
    case TRegistryRoot::LocalMachine: return u"HKEY_LOCAL_MACHINE"_s;
    case TRegistryRoot::Users: return u"HKEY_USERS"_s;
    case TRegistryRoot::CurrentConfig: return u"HKEY_CURRENT_CONFIG"_s;
    }
    return QString();
}

TRegistryStore::TRegistryStore(const QString& fileName)
    : fileName_(fileName)
{
}

// Defined here because the unique_ptr member needs the complete TRegistryBatch to delete it.
TRegistryStore::~TRegistryStore() = default;

// Runs the changes as one read-modify-write. It is no transaction: when changes throws, what was
// done before is still written and the exception goes on. Inside changes, write through this store
// only; another store on the same file would wait for the lock held here.
void TRegistryStore::Batch(const std::function<void()>& changes)
{
    // A nested batch joins the outer one, which does the writing.
    if (batch_) {
        changes();
        return;
    }
    const QString fileName = FileName();
    batch_ = std::make_unique<TRegistryBatch>(fileName);
    const auto write = [&] {
        // Moving the batch out ends batch mode even if the write throws, and the local owner keeps
        // the lock until the write is done.
        const std::unique_ptr<TRegistryBatch> batch = std::move(batch_);
        if (batch->changed)
            WriteDocument(fileName, batch->doc);
    };
    try {
        changes();
    } catch (...) {
        try {
            write();
        } catch (const ERegistryError&) {
            // The first fault is the one to report.
        }
        throw;
    }
    write();
}

QString TRegistryStore::DefaultFileName()
{
    return UserConfigFolder() + u"registry.ini"_s;
}

QString TRegistryStore::FileName() const
{
    return fileName_.isEmpty() ? DefaultFileName() : fileName_;
}

bool TRegistryStore::KeyExists(TRegistryRoot root, const QString& key) const
{
    const auto path = FullPath(root, key);
    if (!path)
        return false;
    for (const TKey& entry : CurrentDocument(FileName(), batch_.get())) {
        // A key also exists when only something below it is listed: an entry for "A\B" makes "A"
        // exist.
        if (SameName(entry.path, *path) || IsBelow(entry.path, *path))
            return true;
    }
    return false;
}

void TRegistryStore::CreateKey(TRegistryRoot root, const QString& key)
{
    const QString path = FullPathOrThrow(root, key);
    Modify(FileName(), batch_.get(), [&](TDocument& doc) {
        const bool absent = FindKey(doc, path) == nullptr;
        if (absent)
            FindOrAddKey(doc, path);
        // Modify has to return something, so the 0 is a filler that no one reads.
        return std::pair{absent, 0};
    });
}

bool TRegistryStore::DeleteKey(TRegistryRoot root, const QString& key)
{
    const auto path = FullPath(root, key);
    // An empty key, or one of backslashes only, resolves to the bare root.
    if (!path || *path == RegistryRootName(root))
        return false; // never the root itself
    return Modify(FileName(), batch_.get(), [&](TDocument& doc) {
        const auto before = doc.size();
        std::erase_if(doc, [&](const TKey& entry) {
            // Removes the whole subtree. The separator test in IsBelow spares siblings whose names
            // merely begin alike.
            return SameName(entry.path, *path) || IsBelow(entry.path, *path);
        });
        const bool removed = doc.size() != before;
        return std::pair{removed, removed};
    });
}

QStringList TRegistryStore::GetKeyNames(TRegistryRoot root, const QString& key) const
{
    QStringList names;
    const auto path = FullPath(root, key);
    if (!path)
        return names;
    for (const TKey& entry : CurrentDocument(FileName(), batch_.get())) {
        if (!IsBelow(entry.path, *path))
            continue;
        // The first segment after the parent: below "HKEY_USERS", the entry "HKEY_USERS\A\B" gives
        // "A". Deeper entries repeat their child, hence the check for known names.
        const QString child = entry.path.mid(path->size() + 1).section(u'\\', 0, 0);
        bool known = false;
        for (const QString& name : names)
            known = known || SameName(name, child);
        if (!known)
            names.append(child);
    }
    return names;
}

// The default value shows up as an empty name, so ValueExists finds it when asked for one.
QStringList TRegistryStore::GetValueNames(TRegistryRoot root, const QString& key) const
{
    QStringList names;
    const auto path = FullPath(root, key);
    if (!path)
        return names;
    const TDocument doc = CurrentDocument(FileName(), batch_.get());
    if (const TKey* entry = FindKey(doc, *path)) {
        for (const TValue& value : entry->values)
            names.append(value.name);
    }
    return names;
}

bool TRegistryStore::ValueExists(TRegistryRoot root, const QString& key, const QString& name) const
{
    return GetValueNames(root, key).contains(name, Qt::CaseInsensitive);
}

std::optional<QString> TRegistryStore::ReadString(TRegistryRoot root, const QString& key,
    const QString& name) const
{
    const auto path = FullPath(root, key);
    if (!path)
        return std::nullopt;
    TDocument doc = CurrentDocument(FileName(), batch_.get());
    TKey* entry = FindKey(doc, *path);
    const TValue* value = entry ? FindValue(*entry, name) : nullptr;
    // No conversion between types: a number read as a string gives nothing, as does text read by
    // ReadInteger.
    if (!value || value->isInteger)
        return std::nullopt;
    return value->text;
}

std::optional<qint32> TRegistryStore::ReadInteger(TRegistryRoot root, const QString& key,
    const QString& name) const
{
    const auto path = FullPath(root, key);
    if (!path)
        return std::nullopt;
    TDocument doc = CurrentDocument(FileName(), batch_.get());
    TKey* entry = FindKey(doc, *path);
    const TValue* value = entry ? FindValue(*entry, name) : nullptr;
    if (!value || !value->isInteger)
        return std::nullopt;
    return value->number;
}

void TRegistryStore::WriteString(TRegistryRoot root, const QString& key, const QString& name,
    const QString& value)
{
    const QString path = FullPathOrThrow(root, key);
    // Checked before Modify, so a bad name throws without taking the lock or adding the key.
    CheckValueName(name);
    Modify(FileName(), batch_.get(), [&](TDocument& doc) {
        bool added = false;
        // A separate statement, because added has its final value only after FindOrAddKey has run.
        // Writing over a number turns the value into text.
        const bool stored = StoreValue(FindOrAddKey(doc, path, &added), name, false, value, 0);
        return std::pair{added || stored, 0};
    });
}

void TRegistryStore::WriteInteger(TRegistryRoot root, const QString& key, const QString& name, qint32 value)
{
    const QString path = FullPathOrThrow(root, key);
    CheckValueName(name);
    Modify(FileName(), batch_.get(), [&](TDocument& doc) {
        bool added = false;
        const bool stored = StoreValue(FindOrAddKey(doc, path, &added), name, true, QString(), value);
        return std::pair{added || stored, 0};
    });
}

bool TRegistryStore::DeleteValue(TRegistryRoot root, const QString& key, const QString& name)
{
    const auto path = FullPath(root, key);
    if (!path)
        return false;
    return Modify(FileName(), batch_.get(), [&](TDocument& doc) {
        TKey* entry = FindKey(doc, *path);
        if (!entry)
            return std::pair{false, false};
        const auto before = entry->values.size();
        // Only the value goes; its key stays listed even when no values are left.
        std::erase_if(entry->values, [&](const TValue& value) { return SameName(value.name, name); });
        const bool removed = entry->values.size() != before;
        return std::pair{removed, removed};
    });
}

} // namespace rilo
