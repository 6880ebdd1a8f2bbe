#pragma once

// The cipher library "Rilo/Dlls/Vormac.so" and its one class Tessquil, shared by the library and
// its callers. The authorisation service must compute the same forms:
//
// Digest: SHA-256 of the given bytes, as 64 lower-case hexadecimal characters. The client hands
//   in text of the system code page; the texts it digests are ASCII, so these bytes are the
//   same as their UTF-8.
// Key: 48 hexadecimal characters (either case) = the 24 bytes of an AES-192 key.
// Encipher: the text as UTF-8, enciphered with AES-192-GCM under a random 12-byte nonce, no
//   additional data; the result is the Base64 text (standard alphabet, with padding, no line
//   breaks) of nonce || ciphertext || 16-byte tag.
// Decipher: the reverse; data that is not such a Base64 text, is shorter than nonce and tag,
//   fails the tag check (wrong key, changed data) or is not UTF-8 fails with kInvalidData.
//
// Texts: digest input and result are bytes (char); the other texts are UTF-16 (char16_t), taken
// with their lengths in code units (no terminator needed; null with length 0 is the empty
// text). A result is a NUL-terminated string allocated with malloc, or null for the empty
// text; the operation frees the old value of *result first (so it must start out null or hold
// such a string) and leaves null there on failure. The caller frees it with free.

#include "platform/component_base.h"

#include <cstdint>

namespace rilo {

// The library's file under the program folder.
inline constexpr char kVormacLibraryPath[] = "Rilo/Dlls/Vormac.so";

inline constexpr TGuid CLSID_Tessquil
    = { 0xA5CC953B, 0xE74E, 0x4CC7, { 0x93, 0xE8, 0xE8, 0x3C, 0x19, 0xB2, 0x5C, 0xCF } };
inline constexpr TGuid IID_ITessquil
    = { 0xEA260344, 0x3A7F, 0x452B, { 0x94, 0x29, 0x34, 0x85, 0x85, 0x22, 0x9A, 0x8C } };
inline constexpr char kTessquilClassName[] = "Tessquil";

// kInvalidArg: a key that is not 48 hexadecimal characters, a negative length, or a null text
// with a length. kPointer: result is null.
class ITessquil : public IRiloUnknown {
public:
    virtual TResult Digest(const char* data, int32_t dataLength, char** result) = 0;
    virtual TResult Decipher(
        const char16_t* key, int32_t keyLength, const char16_t* data, int32_t dataLength, char16_t** result)
        = 0;
    virtual TResult Encipher(
        const char16_t* key, int32_t keyLength, const char16_t* data, int32_t dataLength, char16_t** result)
        = 0;

protected:
    ~ITessquil() = default;
};

// Registration: the user's registry store gets, under HKEY_CURRENT_USER,
//   Software\Classes\CLSID\{class id}                 @ = "Tessquil"
//   Software\Classes\CLSID\{class id}\InprocServer32  @ = absolute path of the library
// and unregistration deletes that key (the exports of component_base.h).
inline constexpr char kClassesKey[] = "Software\\Classes\\CLSID\\";
inline constexpr char kServerSubKey[] = "\\InprocServer32";

} // namespace rilo
