/*
 * Encrypts and decrypts byte strings with AES-256-GCM under a key kept in a file of the user.
 * ProtectData and UnprotectData get that key through UserKey, which reads the key file and, only
 * when protecting, first creates it if it is missing. UnprotectData lets ProtectedFormOf check the
 * header and the smallest length before it cuts the bytes apart. Protecting reports failure by
 * exception, while unprotecting turns its failures into an empty result. The key is read from the
 * file again on each call and wiped after use.
 */
#include "platform/protected_data.h"

#include "platform/registry_store.h"

#include <QFile>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

constexpr char kMagic[] = {'R', 'L', 'P', 'D', 1};
// The array has no terminating zero, so sizeof gives exactly the 5 bytes that are stored.
constexpr int kHeaderSize = sizeof(kMagic);
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

// The header of the older platform's protected blobs: version 1 and its provider id.
constexpr unsigned char kForeignHeader[] = {0x01, 0x00, 0x00, 0x00, 0xD0, 0x8C, 0x9D, 0xDF, 0x01, 0x15,
    0xD1, 0x11, 0x8C, 0x7A, 0x00, 0xC0, 0x4F, 0xC2, 0x97, 0xEB};

// Lets unique_ptr free the cipher context on every way out, exceptions included.
struct TCipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using TCipher = std::unique_ptr<EVP_CIPHER_CTX, TCipherFree>;

// Sole owner of a descriptor. Copying is forbidden because two owners would close the same number
// twice, and the second close could hit a file opened in between. A negative value stands for a
// failed open and is not closed.
class TFd {
public:
    explicit TFd(int fd)
        : fd_(fd)
    {
    }
    ~TFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Clears with OPENSSL_cleanse, which the compiler may not drop as a dead store. data() detaches a
// shared QByteArray, so the real buffer is cleared only when this is its sole owner; keep no
// second copy of the key alive when calling it.
void Wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
}

// Loops because read may return fewer bytes than asked. The end of the file before size bytes
// counts as failure, just like an error.
bool ReadAll(int fd, char* buffer, int size)
{
    int done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<int>(n);
    }
    return true;
}

// Continues after a short write from where it stopped, and repeats a write that a signal
// interrupted.
bool WriteAll(int fd, const char* buffer, int size)
{
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, buffer + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<int>(n);
    }
    return true;
}

// The key of an existing file: a regular file of the user holding exactly the key. A mode
// wider than 0600 is narrowed.
std::optional<QByteArray> ReadKeyFile(const QByteArray& name)
{
    // O_NOFOLLOW makes a link under this name fail to open, which then throws below.
    TFd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        // Only a missing file gives the empty result that lets UserKey create a key. Other faults
        // throw, so an existing key that cannot be opened is not taken for an absent one.
        if (errno == ENOENT)
            return std::nullopt;
        throw EProtectedDataError("cannot open the key file " + name.toStdString());
    }
    struct stat info {};
    // The checks use the open descriptor, not the name, so they concern the same file that is read
    // afterwards.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        throw EProtectedDataError("the key file is not a file of this user: " + name.toStdString());
    // A file of another length is reported, not replaced: data protected with the old key could
    // not be read with a new one.
    if (info.st_size != kKeySize)
        throw EProtectedDataError("the key file is damaged: " + name.toStdString());
    if ((info.st_mode & 077) != 0)
        ::fchmod(fd.get(), 0600);
    QByteArray key(kKeySize, '\0');
    if (!ReadAll(fd.get(), key.data(), kKeySize))
        throw EProtectedDataError("cannot read the key file " + name.toStdString());
    return key;
}

// Writes a new random key to a temporary file and links it in place, so that two processes
// creating the key at once end up with the same one.
void CreateKeyFile(const QString& fileName)
{
    const QByteArray name = QFile::encodeName(fileName);
    // mkstemp replaces the six X in this buffer, so the later link and unlink see the real name.
    // The temporary file lies in the key's own folder because a hard link cannot cross file
    // systems.
    QByteArray temp = name + ".XXXXXX";
    TFd fd(::mkstemp(temp.data())); // mode 0600
    if (fd.get() < 0)
        throw EProtectedDataError("cannot create the key file " + name.toStdString());
    QByteArray key(kKeySize, '\0');
    // The content is complete and synced before the file gets its final name, so a reader never
    // finds a partly written key there.
    const bool written = RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) == 1
        && WriteAll(fd.get(), key.constData(), kKeySize) && ::fsync(fd.get()) == 0;
    Wipe(key);
    // link does not overwrite, unlike rename. EEXIST means another process was first; its key
    // stays and ours is dropped with the temporary file. errno is tested here because the unlink
    // that follows may change it.
    const bool linked = written && (::link(temp.constData(), name.constData()) == 0 || errno == EEXIST);
    ::unlink(temp.constData());
    if (!linked)
        throw EProtectedDataError("cannot create the key file " + name.toStdString());
}

// The user's key; created when missing and create is set, else nothing.
std::optional<QByteArray> UserKey(bool create)
{
    const QString fileName = ProtectedDataKeyFile();
    const QByteArray name = QFile::encodeName(fileName);
    if (auto key = ReadKeyFile(name))
        return key;
    if (!create)
        return std::nullopt;
    if (!EnsurePrivateFolder(UserConfigFolder()))
        throw EProtectedDataError("cannot create the folder " + UserConfigFolder().toStdString());
    CreateKeyFile(fileName);
    // Reads the file back instead of using the key just generated, since the key in place may be
    // the other process's.
    if (auto key = ReadKeyFile(name))
        return key;
    throw EProtectedDataError("cannot read the key file " + name.toStdString());
}

const unsigned char* Bytes(const QByteArray& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

} // namespace

QString ProtectedDataKeyFile()
{
    return UserConfigFolder() + u"data_protection.key"_s;
}

TProtectedForm ProtectedFormOf(const QByteArray& bytes)
{
    // The minimum is 5 + 12 + 16 = 33 bytes, the form of an empty plain text. Shorter input with
    // the right header counts as None, so UnprotectData never computes a negative cipher size.
    if (bytes.size() >= kHeaderSize + kNonceSize + kTagSize && bytes.startsWith(QByteArray(kMagic, kHeaderSize)))
        return TProtectedForm::Own;
    const QByteArray foreign(reinterpret_cast<const char*>(kForeignHeader), sizeof(kForeignHeader));
    if (bytes.startsWith(foreign))
        return TProtectedForm::Foreign;
    return TProtectedForm::None;
}

QByteArray ProtectData(const QByteArray& plain)
{
    QByteArray key = *UserKey(true);
    QByteArray out(kMagic, kHeaderSize);
    // GCM must not see the same nonce twice under one key, hence new random bytes for each call.
    QByteArray nonce(kNonceSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceSize) != 1) {
        Wipe(key);
        throw EProtectedDataError("no random bytes for the nonce");
    }
    out += nonce;

    TCipher ctx(EVP_CIPHER_CTX_new());
    // Cipher text is as long as the plain text; the extra 16 bytes take the tag. 10 plain bytes
    // give 5 + 12 + 10 + 16 = 43 in all.
    QByteArray cipher(plain.size() + kTagSize, '\0');
    auto* cipherBytes = reinterpret_cast<unsigned char*>(cipher.data());
    int length = 0;
    int finalLength = 0;
    // The order matters: cipher, nonce length, then key and nonce, then the header as
    // authenticated data (null output), then the text, and the tag only after the final call. Of
    // out, which already holds the nonce too, just the 5 header bytes are authenticated this way.
    // The length set by the header call is overwritten by the text call.
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key), Bytes(nonce)) == 1
        && EVP_EncryptUpdate(ctx.get(), nullptr, &length, Bytes(out), kHeaderSize) == 1
        && EVP_EncryptUpdate(ctx.get(), cipherBytes, &length, Bytes(plain), static_cast<int>(plain.size())) == 1
        && EVP_EncryptFinal_ex(ctx.get(), cipherBytes + length, &finalLength) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipherBytes + length + finalLength) == 1;
    Wipe(key);
    if (!ok)
        throw EProtectedDataError("cannot protect the data");
    cipher.resize(length + finalLength + kTagSize);
    return out + cipher;
}

std::optional<QByteArray> UnprotectData(const QByteArray& protectedBytes)
{
    if (ProtectedFormOf(protectedBytes) != TProtectedForm::Own)
        return std::nullopt;
    // Without a key nothing protected here can be read, so none is made for it.
    QByteArray key;
    try {
        auto userKey = UserKey(false);
        if (!userKey)
            return std::nullopt;
        key = *userKey;
    } catch (const EProtectedDataError&) {
        // A key file that is damaged or cannot be read gives the same empty result as a missing
        // one.
        return std::nullopt;
    }
    const QByteArray header = protectedBytes.left(kHeaderSize);
    const QByteArray nonce = protectedBytes.mid(kHeaderSize, kNonceSize);
    // For a 43-byte input this is 43 - 5 - 12 - 16 = 10.
    const qsizetype cipherSize = protectedBytes.size() - kHeaderSize - kNonceSize - kTagSize;
    const QByteArray cipher = protectedBytes.mid(kHeaderSize + kNonceSize, cipherSize);
    QByteArray tag = protectedBytes.right(kTagSize);

    TCipher ctx(EVP_CIPHER_CTX_new());
    QByteArray plain(cipherSize + 1, '\0'); // never empty, so data() is a real buffer
    auto* plainBytes = reinterpret_cast<unsigned char*>(plain.data());
    int length = 0;
    int finalLength = 0;
    // Mirrors the calls of ProtectData, with the same 5 header bytes authenticated. The tag has to
    // be set before the final call, which compares it; until that succeeds, the bytes in plain are
    // unverified.
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key), Bytes(nonce)) == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &length, Bytes(header), kHeaderSize) == 1
        && EVP_DecryptUpdate(ctx.get(), plainBytes, &length, Bytes(cipher), static_cast<int>(cipherSize)) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx.get(), plainBytes + length, &finalLength) == 1;
    Wipe(key);
    if (!ok) {
        // Unverified output must not reach the caller, so it is cleared as well.
        Wipe(plain);
        return std::nullopt;
    }
    // Cuts off the spare byte added above.
    plain.resize(length + finalLength);
    return plain;
}

} // namespace rilo
