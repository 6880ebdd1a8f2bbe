#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace rilo {

class EProtectedDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The per-user key of the protected form: UserConfigFolder() + "data_protection.key", 32
// random bytes, mode 0600, created on first use.
QString ProtectedDataKeyFile();

// What a byte string is, as far as protection goes.
enum class TProtectedForm {
    None,    // plain bytes
    Own,     // this program's protected form
    Foreign, // the older platform's per-user protected form, which cannot be read here
};

TProtectedForm ProtectedFormOf(const QByteArray& bytes);

// The per-user protected form of the bytes: a 5-byte header ("RLPD" and version 1), a 12-byte
// random nonce, the AES-256-GCM cipher text and its 16-byte tag; the header is authenticated.
// Throws EProtectedDataError when the key cannot be had or the cipher fails.
QByteArray ProtectData(const QByteArray& plain);

// The plain bytes of a protected form; nothing when the bytes are not in the own form, are
// damaged, or were protected with another key.
std::optional<QByteArray> UnprotectData(const QByteArray& protectedBytes);

} // namespace rilo
