/*
 * Checks files against detached Ed25519 signatures with OpenSSL. VerifyFileSignature reads the
 * signature file, splits off an optional version line, rebuilds the exact bytes that were signed
 * and hands them to VerifySignature, which decodes the Base64 and asks OpenSSL. Each refusal goes
 * through Refused with its reason, and the one place that sets Valid is the last line of
 * VerifySignature.
 */
#include "updater/package_signature.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace rilo::updater {

namespace {

constexpr qsizetype kKeyBytes = 32;
constexpr qsizetype kSignatureBytes = 64;
// A signature file holds one Base64 line; anything much longer is not one.
constexpr qint64 kMaxSignatureFile = 1024;

TSignatureCheck Refused(const QString& reason)
{
    return { false, reason, std::nullopt };
}

} // namespace

QString SignatureFileOf(const QString& file)
{
    return file + u".sig"_s;
}

QByteArray ReleasePublicKey()
{
    return PublicKeyFromBase64(RILO_RELEASE_PUBLIC_KEY);
}

QByteArray PublicKeyFromBase64(const QByteArray& base64)
{
    const auto decoded
        = QByteArray::fromBase64Encoding(base64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // Text that decodes to another length, such as a 31-byte key, gives an empty array too;
    // VerifySignature then refuses it by its size check.
    return decoded && decoded.decoded.size() == kKeyBytes ? *decoded : QByteArray();
}

TSignatureCheck VerifySignature(
    const QByteArray& data, const QByteArray& signatureText, const QByteArray& publicKey)
{
    if (publicKey.size() != kKeyBytes)
        return Refused(u"no valid public key was built in"_s);
    const auto signature
        = QByteArray::fromBase64Encoding(signatureText.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!signature || signature.decoded.size() != kSignatureBytes)
        return Refused(u"the signature file holds no Ed25519 signature"_s);

    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
            reinterpret_cast<const unsigned char*>(publicKey.constData()), size_t(publicKey.size())),
        &EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 does its own hashing; OpenSSL takes such a
    // key only through the one-shot EVP_DigestVerify below.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return Refused(u"the signature check could not be set up"_s);
    const int verified = EVP_DigestVerify(context.get(),
        reinterpret_cast<const unsigned char*>(signature.decoded.constData()),
        size_t(signature.decoded.size()), reinterpret_cast<const unsigned char*>(data.constData()),
        size_t(data.size()));
    // OpenSSL returns 0 for a mismatch and may return a negative number for other errors, so only
    // 1 counts as verified.
    if (verified != 1)
        return Refused(u"the signature does not match the file and the release key"_s);
    return { true, {}, std::nullopt };
}

TSignatureCheck VerifyFileSignature(const QString& file, const QByteArray& publicKey)
{
    QFile signatureFile(SignatureFileOf(file));
    if (!signatureFile.open(QIODevice::ReadOnly))
        return Refused(u"%1 has no signature file"_s.arg(file));
    if (signatureFile.size() > kMaxSignatureFile)
        return Refused(u"the signature file of %1 is too long"_s.arg(file));
    QByteArray signatureText = signatureFile.readAll();
    // A second line binds a version: "version N", N a decimal number without sign.
    std::optional<int> version;
    // Trimming first keeps the newline that ends a one-line file from looking like the start of a
    // second line. lineEnd is an index into the trimmed text, so the cuts below must use that text
    // as well.
    if (const qsizetype lineEnd = signatureText.trimmed().indexOf('\n'); lineEnd >= 0) {
        const QByteArray trimmed = signatureText.trimmed();
        const QByteArray line = trimmed.mid(lineEnd + 1).trimmed();
        bool ok = false;
        const int number = line.startsWith("version ") ? line.mid(8).toInt(&ok) : -1;
        // Writing the number back must give the same text: "version 7" passes, while "version 07"
        // and "version +7" parse as 7 but are refused. Text after the number, a third line
        // included, makes toInt fail.
        if (!ok || number < 0 || line.mid(8) != QByteArray::number(number))
            return Refused(u"the signature file of %1 has an unreadable version line"_s.arg(file));
        version = number;
        signatureText = trimmed.left(lineEnd);
    }

    QFile content(file);
    if (!content.open(QIODevice::ReadOnly))
        return Refused(u"%1 cannot be read"_s.arg(file));
    const QByteArray data = content.readAll();
    // readAll gives no error of its own when it stops early, so a short read shows only in the
    // size.
    if (data.size() != content.size())
        return Refused(u"%1 cannot be read whole"_s.arg(file));

    // With version 12 the bytes checked are the content followed by "\nversion 12". Changing or
    // removing the version line therefore changes these bytes, and the signature no longer
    // matches.
    TSignatureCheck check = VerifySignature(
        version ? data + "\nversion " + QByteArray::number(*version) : data, signatureText, publicKey);
    // The version is handed out only after the signature has verified; a refused check leaves it
    // unset.
    if (!check)
        check.Reason = file + u": "_s + check.Reason;
    else
        check.Version = version;
    return check;
}

} // namespace rilo::updater
