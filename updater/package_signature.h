#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace rilo::updater {

// Downloaded code (packages and the launcher) is installed or run only when its detached
// signature verifies. The signature of a file lies beside it as "<file>.sig": the Ed25519
// signature of the file's bytes, Base64-encoded on one line (tools/sign_release.sh makes it).

// A signature may also bind a version: its file then holds a second line "version N", and the
// signature covers the file's bytes followed by "\nversion N" (tools/sign_release.sh --version N).
// The launcher's version is known only from the server's unsigned version file, so a launcher
// is taken only with the version its signature binds.

// The signature file that belongs to a file.
QString SignatureFileOf(const QString& file);

// The release public key the programs were built with: 32 raw bytes.
QByteArray ReleasePublicKey();

// A raw 32-byte Ed25519 public key from its Base64 text; empty when the text is not one.
QByteArray PublicKeyFromBase64(const QByteArray& base64);

// The outcome of a check; Reason says why a file was refused, in English, for the log.
struct TSignatureCheck {
    bool Valid = false;
    QString Reason;
    // The version the signature binds, when it binds one.
    std::optional<int> Version;

    explicit operator bool() const { return Valid; }
};

// Checks the file against its signature file with the public key (32 raw bytes).
TSignatureCheck VerifyFileSignature(const QString& file, const QByteArray& publicKey);

// Checks bytes against a signature (the Base64 text of a signature file).
TSignatureCheck VerifySignature(
    const QByteArray& data, const QByteArray& signatureText, const QByteArray& publicKey);

} // namespace rilo::updater
