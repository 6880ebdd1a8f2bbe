// The library's exports: the factory and the registration.

#include "platform/registry_store.h"
#include "telephony/vormac/tessquil.h"

#include <QFile>
#include <QFileInfo>

#include <new>

#include <dlfcn.h>

#define VORMAC_EXPORT extern "C" __attribute__((visibility("default")))

using namespace rilo;

namespace {

QString ClassKey()
{
    return QString::fromLatin1(kClassesKey) + QString::fromStdString(GuidText(CLSID_Tessquil));
}

// Registration ends the program's start-up when it fails; report it, never throw it.
template <class TOperation> int GuardedRegistration(TOperation operation) noexcept
{
    try {
        operation();
        return kOk;
    } catch (...) {
        return kFail;
    }
}

} // namespace

VORMAC_EXPORT TResult RiloCreateObject(const TGuid* clsid, const TGuid* iid, void** object)
{
    if (!object)
        return kPointer;
    *object = nullptr;
    if (!clsid || !iid)
        return kPointer;
    if (!(*clsid == CLSID_Tessquil))
        return kClassNotAvailable;
    auto* created = new (std::nothrow) Tessquil;
    if (!created)
        return kOutOfMemory;
    // The creator's reference goes once the asked interface holds its own.
    const TResult result = created->QueryInterface(*iid, object);
    created->Release();
    return result;
}

VORMAC_EXPORT int DllRegisterServer()
{
    return GuardedRegistration([] {
        Dl_info info {};
        if (dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) == 0 || !info.dli_fname)
            throw std::runtime_error("library path unknown");
        const QString path = QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath();
        TRegistryStore store;
        store.Batch([&] {
            store.WriteString(
                TRegistryRoot::CurrentUser, ClassKey(), QString(), QString::fromLatin1(kTessquilClassName));
            store.WriteString(
                TRegistryRoot::CurrentUser, ClassKey() + QString::fromLatin1(kServerSubKey), QString(), path);
        });
    });
}

VORMAC_EXPORT int DllUnregisterServer()
{
    // Removing a registration that is not there succeeds as well.
    return GuardedRegistration([] { TRegistryStore().DeleteKey(TRegistryRoot::CurrentUser, ClassKey()); });
}
