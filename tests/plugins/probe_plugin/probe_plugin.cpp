// A test plug-in library, "Plugins/RiloProbe.so": its plug-in writes every call it receives
// into a log the test reads through the export "ProbeLog"; at its start it registers the path
// "/packet/message" through its slot and a main-menu item through the late-bound call. The
// library has two more classes its type library calls plug-ins: one whose start fails and one
// that is no plug-in at all.

#include "plugins/sdk/vexacom.h"

#include <QWidget>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace rilo;

namespace {

constexpr TGuid CLSID_Probe
    = { 0x1B2C3D4E, 0x5F60, 0x4172, { 0x83, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9, 0xF0 } };
constexpr TGuid CLSID_FailingProbe
    = { 0x1B2C3D4E, 0x5F60, 0x4172, { 0x83, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9, 0xF1 } };
constexpr TGuid CLSID_NotAPlugin
    = { 0x1B2C3D4E, 0x5F60, 0x4172, { 0x83, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9, 0xF2 } };

constexpr char kTypeLibrary[] = R"(library RiloProbe {1B2C3D4E-5F60-4172-8394-A5B6C7D8E9EF} 1.0 1033 "Probe"
coclass Probe {1B2C3D4E-5F60-4172-8394-A5B6C7D8E9F0}
  implements IVEXAPlugin
coclass FailingProbe {1B2C3D4E-5F60-4172-8394-A5B6C7D8E9F1}
  implements IVEXAPlugin
coclass NotAPlugin {1B2C3D4E-5F60-4172-8394-A5B6C7D8E9F2}
  implements IVEXAPlugin
)";

// What the plug-in's last Shutdown read of the session: its user name, or "-" when the
// controller could not answer.
std::u16string& ShutdownUser()
{
    static std::u16string user;
    return user;
}

std::u16string& Log()
{
    static std::u16string log;
    return log;
}

void Write(const std::u16string& line)
{
    Log() += line + u"\n";
}

// The member that throws from now on (empty: none).
std::string& ThrowIn()
{
    static std::string member;
    return member;
}

void MaybeThrow(const char* member)
{
    if (ThrowIn() == member)
        throw std::runtime_error(std::string("probe thrown in ") + member);
}

// The controller a probe kept after its Shutdown, as a careless plug-in keeps it.
IVEXAController*& KeptController()
{
    static IVEXAController* controller = nullptr;
    return controller;
}
bool keepController = false;
// Whether Process unregisters the probe's own path before it returns.
bool unregisterInProcess = false;

// The controller of the started probe, while it runs.
IVEXAController*& LiveController()
{
    static IVEXAController* controller = nullptr;
    return controller;
}

// The probe's own dockable window, until its Shutdown.
std::unique_ptr<QWidget>& OwnWindow()
{
    static std::unique_ptr<QWidget> window;
    return window;
}

class TProbe : public TVexaPluginObject<IVEXAPlugin> {
public:
    explicit TProbe(bool failStart)
        : failStart_(failStart)
    {
    }

    TResult Startup(IVEXAController* controller) override
    {
        Note(u"Startup");
        if (failStart_)
            return kFail;
        MaybeThrow("Startup");
        controller->AddRef();
        controller_ = controller;
        LiveController() = controller;
        TResult result = controller_->RegisterCallback(u"/packet/message", this, &callbackId_);
        Note(u"RegisterCallback " + Number(callbackId_));
        // addPluginMenu [14] (Caption) -> ID, late-bound.
        TVariant caption;
        caption.Kind = TVariantKind::Text;
        caption.Text = u"探针";
        TVariant menu;
        if (Succeeded(result))
            result = controller_->Invoke(14, kDispatchMethod, &caption, 1, &menu);
        Note(u"addPluginMenu " + menu.Text);
        return result;
    }
    TResult Shutdown() override
    {
        Note(u"Shutdown");
        if (LiveController() == controller_) {
            LiveController() = nullptr;
            OwnWindow().reset();
        }
        if (controller_ && keepController && !failStart_) {
            KeptController() = controller_;
            controller_ = nullptr;
        }
        if (controller_) {
            VexaText user;
            ShutdownUser() = Succeeded(controller_->get_Username(&user)) ? user : u"-";
            controller_->Release();
        }
        controller_ = nullptr;
        MaybeThrow("Shutdown");
        return kOk;
    }
    TResult Process(const VexaText& xpath, const VexaText& event, const VexaText& xml) override
    {
        Note(u"Process " + xpath + u" " + event + u" " + xml);
        if (unregisterInProcess && controller_)
            controller_->UnRegisterCallback(callbackId_);
        MaybeThrow("Process");
        return failProcess_ ? kFail : kOk;
    }
    TResult NewChat(const VexaText& jid, IVEXAChat*) override
    {
        Note(u"NewChat " + jid);
        MaybeThrow("NewChat");
        return kOk;
    }
    TResult MenuClick(const VexaText& id) override
    {
        Note(u"MenuClick " + id);
        MaybeThrow("MenuClick");
        return kOk;
    }
    TResult NewRoom(const VexaText&, IVEXAChat*) override { return kOk; }
    TResult NewIM(const VexaText&, VexaText*, VexaText*, const VexaText&, VexaText*) override { return kOk; }
    TResult Configure() override { return kOk; }
    TResult MsgMenuClick(const VexaText&, const VexaText&, VexaText*, VexaText*) override { return kOk; }
    TResult NewOutgoingIM(const VexaText&, IVEXAChat*) override { return kOk; }

    static bool failProcess_;

private:
    // The failing class's lines start with "failing ".
    void Note(const std::u16string& line) { Write((failStart_ ? u"failing " : u"") + line); }

    static std::u16string Number(int value)
    {
        const std::string digits = std::to_string(value);
        return std::u16string(digits.begin(), digits.end());
    }

    bool failStart_;
    IVEXAController* controller_ = nullptr;
    int32_t callbackId_ = -1;
};

bool TProbe::failProcess_ = false;

// An object that answers for no plug-in interface.
class TNotAPlugin : public TVexaPluginObject<IVEXAAuth> {
public:
    TResult StartAuth() override { return kOk; }
    TResult CancelAuth() override { return kOk; }
    TResult StartRegistration(VexaBool*) override { return kOk; }
    TResult CancelRegistration() override { return kOk; }
};

} // namespace

PROBE_EXPORT int DllRegisterServer()
{
    return kOk;
}

PROBE_EXPORT const char* VexaTypeLibrary()
{
    return kTypeLibrary;
}

PROBE_EXPORT const char16_t* ProbeLog()
{
    return Log().c_str();
}

PROBE_EXPORT const char16_t* ProbeShutdownUser()
{
    return ShutdownUser().c_str();
}

PROBE_EXPORT void ProbeReset(bool failProcess)
{
    Log().clear();
    ShutdownUser().clear();
    TProbe::failProcess_ = failProcess;
    ThrowIn().clear();
    keepController = false;
    unregisterInProcess = false;
}

// From now on the member (Startup, Process, NewChat, MenuClick or Shutdown) throws; "" for none.
PROBE_EXPORT void ProbeThrowIn(const char* member)
{
    ThrowIn() = member;
}

// With keep, the probe keeps the controller after its Shutdown.
PROBE_EXPORT void ProbeKeepController(bool keep)
{
    keepController = keep;
}

// With unregister, the probe's Process unregisters its path before it returns.
PROBE_EXPORT void ProbeUnregisterInProcess(bool unregister)
{
    unregisterInProcess = unregister;
}

// Calls the kept controller as a plug-in might after it was unloaded: the results of showToast,
// addPluginMenu, addContactMenu, StartChat, CreateDockableWindow (of the handle) and
// registerDiscoFeature, one a line; then lets the controller go.
PROBE_EXPORT const char16_t* ProbeCallKeptController(int32_t handle)
{
    static std::u16string results;
    results.clear();
    IVEXAController* controller = KeptController();
    if (!controller)
        return results.c_str();
    VexaText id;
    const TResult calls[] = { controller->showToast(u"late", 0, 1), controller->addPluginMenu(u"late", &id),
        controller->addContactMenu(u"late", &id), controller->StartChat(u"bob@example.net", u"", u"Bob"),
        controller->CreateDockableWindow(handle, u""), controller->registerDiscoFeature(u"urn:late", &id) };
    for (TResult result : calls) {
        const std::string text = Succeeded(result) ? "ok" : "failed";
        results += std::u16string(text.begin(), text.end()) + u"\n";
    }
    controller->Release();
    KeptController() = nullptr;
    return results.c_str();
}

// Makes a window of the probe's own, with a control inside it, and asks the started probe's
// controller to dock the window (by its native id), the control, and the given handle: the
// results, one a line. The window's native id goes to *window.
PROBE_EXPORT const char16_t* ProbeDockOwnWindow(int32_t handle, int64_t* window)
{
    static std::u16string results;
    results.clear();
    IVEXAController* controller = LiveController();
    if (!controller)
        return results.c_str();
    std::unique_ptr<QWidget>& own = OwnWindow();
    own = std::make_unique<QWidget>();
    own->setWindowTitle(QStringLiteral("probe"));
    auto* inside = new QWidget(own.get());
    *window = static_cast<int64_t>(own->winId());
    const TResult calls[] = { controller->CreateDockableWindow(static_cast<int32_t>(own->winId()), u""),
        controller->CreateDockableWindow(static_cast<int32_t>(inside->winId()), u""),
        controller->CreateDockableWindow(handle, u"") };
    for (TResult result : calls)
        results += Succeeded(result) ? u"ok\n" : u"failed\n";
    return results.c_str();
}

PROBE_EXPORT TResult RiloCreateObject(const TGuid* clsid, const TGuid* iid, void** object)
{
    *object = nullptr;
    IRiloUnknown* created = nullptr;
    if (*clsid == CLSID_Probe || *clsid == CLSID_FailingProbe)
        created = static_cast<IVEXAPlugin*>(new (std::nothrow) TProbe(*clsid == CLSID_FailingProbe));
    else if (*clsid == CLSID_NotAPlugin)
        created = static_cast<IVEXAAuth*>(new (std::nothrow) TNotAPlugin);
    else
        return kClassNotAvailable;
    if (!created)
        return kOutOfMemory;
    const TResult result = created->QueryInterface(*iid, object);
    created->Release();
    return result;
}
