/*
 * Makes SHA-256 digests of bytes and AES-192-GCM envelopes of text, and opens those envelopes
 * again. Each operation is a body run by Operate, which deals with the result pointer, the input's
 * length and exceptions; the two keyed ones go through KeyedOperation, which parses the key first.
 * Encipher takes UTF-16 to UTF-8, then through Seal to Base64; Decipher walks back through Open
 * and a strict UTF-8 decode. The class has no field but its reference count, so no operation
 * relies on an earlier one.
 */
#include "telephony/vormac/tessquil.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace rilo {

namespace {

// Two characters make a byte, so 48 give the 24 bytes EVP_aes_192_gcm reads; OpenSSL gets no key
// length it could check.
constexpr int kKeyCharacters = 48;
// OpenSSL's default nonce length for GCM; NewContext sets no other, so changing this alone would
// break the cipher.
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

// Hands a text out as the interface's result: malloc'd and NUL-terminated, null when empty.
template <class TChar> TResult SetResult(TChar** result, const TChar* text, size_t length)
{
    // *result stays untouched here: Operate has already set it to null.
    if (length == 0)
        return kOk;
    auto* copy = static_cast<TChar*>(std::malloc((length + 1) * sizeof(TChar)));
    if (!copy)
        return kOutOfMemory;
    std::memcpy(copy, text, length * sizeof(TChar));
    copy[length] = 0;
    *result = copy;
    return kOk;
}

TResult SetResult(char** result, const QByteArray& text)
{
    return SetResult(result, text.constData(), static_cast<size_t>(text.size()));
}

TResult SetResult(char16_t** result, const QString& text)
{
    return SetResult(
        result, reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// The frame of every operation: checks the result pointer and frees its old value, checks the
// input text, runs the body and hands out what it made. No exception leaves the library.
template <class TOut, class TChar, class TInChar, class TBody>
TResult Operate(TChar** result, const TInChar* data, int32_t dataLength, TBody body) noexcept
{
    try {
        if (!result)
            return kPointer;
        // Freed before the input is checked, so that every later failure leaves null. The input
        // must therefore not lie in the old result, as the body reads it after this.
        std::free(*result);
        *result = nullptr;
        if (dataLength < 0 || (data == nullptr && dataLength != 0))
            return kInvalidArg;
        // The body fills a local value, so what it wrote before failing is dropped and never
        // reaches the caller.
        TOut out;
        const TResult status = body(out);
        return Succeeded(status) ? SetResult(result, out) : status;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kUnexpected;
    }
}

// The 24 key bytes, or nothing when the key is not 48 hexadecimal characters.
std::optional<QByteArray> KeyBytes(const char16_t* key, int32_t keyLength)
{
    if (keyLength != kKeyCharacters || !key)
        return std::nullopt;
    QByteArray hex;
    for (int32_t i = 0; i < keyLength; ++i) {
        const char16_t c = key[i];
        // fromHex skips characters that are no hex digits: without this test a key with one "g"
        // would come out shorter than the 24 bytes the cipher reads.
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
        hex.append(static_cast<char>(c));
    }
    return QByteArray::fromHex(hex);
}

// Decipher and Encipher: the frame of Operate, then the key.
template <class TBody>
TResult KeyedOperation(const char16_t* key, int32_t keyLength, const char16_t* data, int32_t dataLength,
    char16_t** result, TBody body) noexcept
{
    // The key is parsed inside the frame, so a bad key also leaves null in *result, and a null
    // result pointer is reported before a bad key.
    return Operate<QString>(result, data, dataLength, [&](QString& out) {
        const std::optional<QByteArray> keyBytes = KeyBytes(key, keyLength);
        return keyBytes ? body(*keyBytes, out) : kInvalidArg;
    });
}

using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

TCipherContext NewContext(bool encrypt, const QByteArray& key, const unsigned char* nonce)
{
    TCipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        throw std::bad_alloc();
    const auto* keyData = reinterpret_cast<const unsigned char*>(key.constData());
    const int ok = encrypt ? EVP_EncryptInit_ex(context.get(), EVP_aes_192_gcm(), nullptr, keyData, nonce)
                           : EVP_DecryptInit_ex(context.get(), EVP_aes_192_gcm(), nullptr, keyData, nonce);
    // A failed init becomes a null context, which callers test together with the cipher steps; a
    // failed allocation throws instead and ends as kOutOfMemory.
    if (ok != 1)
        context.reset();
    return context;
}

// nonce || ciphertext || tag; nothing when the cipher fails.
std::optional<QByteArray> Seal(const QByteArray& key, const QByteArray& plain)
{
    // GCM ciphertext is as long as its plain text: 5 bytes need 12 + 5 + 16 = 33.
    QByteArray sealed(kNonceBytes + plain.size() + kTagBytes, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // Drawn anew for each message, since GCM must not use a nonce twice under one key. It is
    // written straight to the front of the result.
    if (RAND_bytes(out, kNonceBytes) != 1)
        return std::nullopt;
    const TCipherContext context = NewContext(true, key, out);
    int length = 0;
    int finalLength = 0;
    // The order is fixed: the tag exists only after the final step. For 5 plain bytes length is 5
    // and finalLength 0, so the tag starts at offset 17.
    if (!context
        || EVP_EncryptUpdate(context.get(), out + kNonceBytes, &length,
               reinterpret_cast<const unsigned char*>(plain.constData()), static_cast<int>(plain.size()))
            != 1
        || EVP_EncryptFinal_ex(context.get(), out + kNonceBytes + length, &finalLength) != 1
        || EVP_CIPHER_CTX_ctrl(
               context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, out + kNonceBytes + length + finalLength)
            != 1)
        return std::nullopt;
    return sealed;
}

// The plain bytes; nothing when the data is too short or fails the tag check.
std::optional<QByteArray> Open(const QByteArray& key, const QByteArray& sealed)
{
    // Exactly 28 bytes pass: that is the sealed empty text, and its tag is still checked.
    if (sealed.size() < kNonceBytes + kTagBytes)
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.constData());
    const int cipherLength = static_cast<int>(sealed.size()) - kNonceBytes - kTagBytes;
    QByteArray plain(cipherLength, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    const TCipherContext context = NewContext(false, key, in);
    int length = 0;
    int finalLength = 0;
    // OpenSSL takes the expected tag through a non-const pointer but only reads it.
    auto* tag = const_cast<unsigned char*>(in + kNonceBytes + cipherLength);
    // The update already writes plain bytes that are not yet verified; only the final step
    // compares the tag, so it must be set before that and nothing may be returned earlier.
    if (!context || EVP_DecryptUpdate(context.get(), out, &length, in + kNonceBytes, cipherLength) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) != 1
        || EVP_DecryptFinal_ex(context.get(), out + length, &finalLength) != 1)
        return std::nullopt;
    plain.truncate(length + finalLength);
    return plain;
}

} // namespace

TResult Tessquil::QueryInterface(const TGuid& iid, void** object)
{
    if (!object)
        return kPointer;
    if (iid == IID_IRiloUnknown || iid == IID_ITessquil) {
        *object = static_cast<ITessquil*>(this);
        AddRef();
        return kOk;
    }
    *object = nullptr;
    return kNoInterface;
}

uint32_t Tessquil::AddRef()
{
    return references_.Increment();
}

uint32_t Tessquil::Release()
{
    const uint32_t count = references_.Decrement();
    // The count was copied out first because references_ is gone after the delete.
    if (count == 0)
        delete this;
    return count;
}

TResult Tessquil::Digest(const char* data, int32_t dataLength, char** result)
{
    return Operate<QByteArray>(result, data, dataLength, [&](QByteArray& out) {
        unsigned char hash[EVP_MAX_MD_SIZE];
        unsigned int hashLength = 0;
        if (EVP_Digest(data, static_cast<size_t>(dataLength), hash, &hashLength, EVP_sha256(), nullptr) != 1)
            return kFail;
        // The 32 hash bytes become 64 characters. Empty input has a digest too, so this result is
        // never null.
        out = QByteArray(reinterpret_cast<const char*>(hash), hashLength).toHex();
        return kOk;
    });
}

TResult Tessquil::Decipher(
    const char16_t* key, int32_t keyLength, const char16_t* data, int32_t dataLength, char16_t** result)
{
    return KeyedOperation(
        key, keyLength, data, dataLength, result, [&](const QByteArray& keyBytes, QString& out) {
            // Anything outside Latin-1 becomes "?", which no Base64 text holds.
            const QByteArray::FromBase64Result sealed = QByteArray::fromBase64Encoding(
                QString::fromUtf16(data, dataLength).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            // Empty text decodes without an error and gets past this test; Open then refuses it as
            // too short.
            if (!sealed)
                return kInvalidData;
            const std::optional<QByteArray> plain = Open(keyBytes, *sealed);
            if (!plain)
                return kInvalidData;
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            out = decoder.decode(*plain);
            // decode() works lazily: the conversion runs on the assignment to out, so the error
            // flag means something only after it. Stateless makes a sequence cut off at the end
            // count as an error.
            return decoder.hasError() ? kInvalidData : kOk;
        });
}

TResult Tessquil::Encipher(
    const char16_t* key, int32_t keyLength, const char16_t* data, int32_t dataLength, char16_t** result)
{
    return KeyedOperation(
        key, keyLength, data, dataLength, result, [&](const QByteArray& keyBytes, QString& out) {
            const std::optional<QByteArray> sealed
                = Seal(keyBytes, QString::fromUtf16(data, dataLength).toUtf8());
            if (!sealed)
                return kFail;
            out = QString::fromLatin1(sealed->toBase64());
            return kOk;
        });
}

} // namespace rilo
