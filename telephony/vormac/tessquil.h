/*
 * Declares the heap object behind ITessquil: copying is off and the destructor is private, so
 * Release alone can end it.
 */
#pragma once

#include "telephony/vormac/tessquil_api.h"

namespace rilo {

// The cipher class; made by RiloCreateObject, freed by its last Release.
class Tessquil final : public ITessquil {
public:
    Tessquil() = default;
    Tessquil(const Tessquil&) = delete;
    Tessquil& operator=(const Tessquil&) = delete;

    TResult QueryInterface(const TGuid& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    TResult Digest(const char* data, int32_t dataLength, char** result) override;
    TResult Decipher(const char16_t* key, int32_t keyLength, const char16_t* data, int32_t dataLength,
        char16_t** result) override;
    TResult Encipher(const char16_t* key, int32_t keyLength, const char16_t* data, int32_t dataLength,
        char16_t** result) override;

private:
    ~Tessquil() = default;

    // Has to start with the creator's reference, which RiloCreateObject gives back once
    // QueryInterface has added the caller's.
    TReferenceCount references_;
};

} // namespace rilo
