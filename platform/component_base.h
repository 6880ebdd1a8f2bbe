#pragma once

// The base of the program's component interfaces: objects made by a shared library and used
// through abstract interfaces across its boundary. Every interface derives from IRiloUnknown,
// is named by a 128-bit interface id and lives as long as it holds references. Operations
// return a TResult and never let an exception out of the library.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace rilo {

// A 128-bit class or interface id, laid out and written as the system's GUIDs.
struct TGuid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend bool operator==(const TGuid&, const TGuid&) = default;
};

// The braced upper-case text form, "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}".
inline std::string GuidText(const TGuid& id)
{
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.Data1, id.Data2,
        id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
        id.Data4[7]);
    return text;
}

// Results: 0 and other non-negative values succeed, negative values fail.
using TResult = int32_t;
inline constexpr TResult kOk = 0;
inline constexpr TResult kNoInterface = static_cast<TResult>(0x80004002);
inline constexpr TResult kPointer = static_cast<TResult>(0x80004003);
inline constexpr TResult kFail = static_cast<TResult>(0x80004005);
inline constexpr TResult kUnexpected = static_cast<TResult>(0x8000FFFF);
inline constexpr TResult kClassNotAvailable = static_cast<TResult>(0x80040111);
inline constexpr TResult kInvalidData = static_cast<TResult>(0x8007000D);
inline constexpr TResult kOutOfMemory = static_cast<TResult>(0x8007000E);
inline constexpr TResult kInvalidArg = static_cast<TResult>(0x80070057);

constexpr bool Succeeded(TResult result)
{
    return result >= 0;
}

inline constexpr TGuid IID_IRiloUnknown
    = { 0xDDE33116, 0x2652, 0x429E, { 0xA4, 0x56, 0x0D, 0x3C, 0x05, 0x91, 0x8B, 0x2E } };

class IRiloUnknown {
public:
    // Sets *object to the object's interface of that id, with a reference taken, or to null
    // (kNoInterface). Every interface of one object answers for IID_IRiloUnknown with the
    // same pointer.
    virtual TResult QueryInterface(const TGuid& iid, void** object) = 0;
    // Both return the new count (for diagnostics only); the last Release frees the object.
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    // Objects are freed by Release only, never deleted through an interface.
    ~IRiloUnknown() = default;
};

// The thread-safe reference count of an implementation: starts at one for its creator.
class TReferenceCount {
public:
    uint32_t Increment() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Returns the new count; the caller frees the object at zero.
    uint32_t Decrement() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    std::atomic<uint32_t> count_ { 1 };
};

// Holds one reference to an interface and releases it when it goes.
template <class TInterface> class TComPtr {
public:
    TComPtr() = default;
    // Takes over a reference the caller owns (as an out parameter gives it).
    static TComPtr Attach(TInterface* object)
    {
        TComPtr held;
        held.object_ = object;
        return held;
    }
    TComPtr(const TComPtr& other)
        : object_(other.object_)
    {
        if (object_)
            object_->AddRef();
    }
    TComPtr(TComPtr&& other) noexcept
        : object_(std::exchange(other.object_, nullptr))
    {
    }
    TComPtr& operator=(TComPtr other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }
    ~TComPtr() { Reset(); }

    void Reset()
    {
        if (auto* object = std::exchange(object_, nullptr))
            object->Release();
    }
    TInterface* Get() const { return object_; }
    TInterface* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // The address of the (released) pointer, for an out parameter that hands over a reference.
    void** Out()
    {
        Reset();
        return reinterpret_cast<void**>(&object_);
    }

private:
    TInterface* object_ = nullptr;
};

// The exports of every library of the program that makes objects or registers itself:
// the factory (a new object of the class with a reference on the asked interface;
// kClassNotAvailable for another class id, kNoInterface for an interface it lacks) and the
// registration pair (0 on success).
inline constexpr char kCreateObjectExport[] = "RiloCreateObject";
using TCreateObject = TResult (*)(const TGuid* clsid, const TGuid* iid, void** object);
inline constexpr char kRegisterExport[] = "DllRegisterServer";
inline constexpr char kUnregisterExport[] = "DllUnregisterServer";
using TRegisterServer = int (*)();

} // namespace rilo
