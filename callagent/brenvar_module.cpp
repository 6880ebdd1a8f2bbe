// The exports of "Brenvar.so": the control's factory and its self-registration. The control made
// here drives the packaged SIP stack (from "Rilo/Dlls/SipStack.so") on Qt timers, picks among the machine's sound devices and
// shows its message box as a widget.

#include "callagent/brenvar_registration.h"
#include "callagent/pondarel_ctrl.h"
#include "platform/registry_store.h"

#include <QAudioDevice>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMessageBox>

#include <new>

#include <dlfcn.h>

#define BRENVAR_EXPORT extern "C" __attribute__((visibility("default")))

using namespace rilo;
using namespace rilo::callagent;

namespace {

QStringList DeviceNames(const QList<QAudioDevice>& devices)
{
    QStringList names;
    for (const QAudioDevice& device : devices)
        names.append(device.description());
    return names;
}

// The absolute path of this library, as the registration records it.
QString LibraryPath()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(&LibraryPath), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath();
}

// The component from "Rilo/Dlls/SipStack.so" beside this library, loaded on first use and kept
// loaded; null when the library or its export is missing.
std::unique_ptr<ISipComponent> MakeStackComponent()
{
    using TCreate = ISipComponent* (*)();
    static const TCreate create = [] () -> TCreate {
        const QString file = QFileInfo(LibraryPath()).absolutePath() + u'/' + QString::fromUtf8(kSipStackLibraryPath);
        void* module = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
        return module ? reinterpret_cast<TCreate>(dlsym(module, "RiloCreateSipComponent")) : nullptr;
    }();
    return std::unique_ptr<ISipComponent>(create ? create() : nullptr);
}

TBrenvarServices LibraryServices()
{
    TBrenvarServices services;
    services.Components = MakeStackComponent;
    services.SoundCards.Inputs = [] { return DeviceNames(QMediaDevices::audioInputs()); };
    services.SoundCards.Outputs = [] { return DeviceNames(QMediaDevices::audioOutputs()); };
    services.ShowStopMessage = [](const QString& text, const QString& caption) {
        QMessageBox::critical(nullptr, caption, text, QMessageBox::Ok);
    };
    return services;
}

template <class TOperation> TResult Guarded(TOperation operation, TResult failure) noexcept
{
    try {
        return operation();
    } catch (...) {
        return failure;
    }
}

} // namespace

BRENVAR_EXPORT TResult RiloCreateObject(const TGuid* clsid, const TGuid* iid, void** object)
{
    if (!object)
        return kPointer;
    *object = nullptr;
    if (!clsid || !iid)
        return kPointer;
    if (!(*clsid == CLSID_Brenvar))
        return kClassNotAvailable;
    return Guarded(
        [&] {
            auto* created = new CPondarelCtrl(LibraryServices());
            // The creator's reference goes once the asked interface holds its own.
            const TResult result = created->QueryInterface(*iid, object);
            created->Release();
            return result;
        },
        kOutOfMemory);
}

BRENVAR_EXPORT int DllRegisterServer()
{
    return Guarded(
        [] {
            TRegistryStore store;
            return RegisterBrenvar(store, LibraryPath());
        },
        kRegisterTypeLibFailed);
}

BRENVAR_EXPORT int DllUnregisterServer()
{
    return Guarded(
        [] {
            TRegistryStore store;
            return UnregisterBrenvar(store);
        },
        kRegisterTypeLibFailed);
}
