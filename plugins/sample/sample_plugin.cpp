// A sample plug-in of the client, written against plugins/sdk/vexacom.h only. Copied into the
// program folder's "Plugins", it is found and started at the client's start:
//   - it counts the message packets it receives on the path "/packet/message";
//   - its main-menu item "示例插件" shows a toast with that count and the contacts it reads
//     through the roster object;
//   - its contact-menu item "示例插件: 联系人" shows a toast with the contact's JID;
//   - in every chat it registers a chat plug-in that tags outgoing messages with
//     <x xmlns="rilo:sample"/>.

#include "plugins/sdk/vexacom.h"

#include <new>
#include <string>

// The unmangled names let the client find the exports by string, and default visibility keeps them
// exported even when the library is built with hidden symbols.
#define SAMPLE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace rilo;

namespace {

// Must stay equal to the coclass id in kTypeLibrary: the text announces the class, while
// RiloCreateObject compares the requested id with this constant and answers kClassNotAvailable
// when they differ.
constexpr TGuid CLSID_SamplePlugin
    = { 0x6A1F3C52, 0x9E07, 0x4B8D, { 0xA2, 0x41, 0x5C, 0x3E, 0x7D, 0x90, 0x18, 0x6B } };

// By the naming rule of the SDK header this text yields the ProgID "RiloSample.SamplePlugin".
constexpr char kTypeLibrary[]
    = R"(library RiloSample {2F0B7A61-3C4D-4E92-8A15-6B7C8D9E0F12} 1.0 1033 "Rilo sample plug-in"
coclass SamplePlugin {6A1F3C52-9E07-4B8D-A241-5C3E7D90186B} "Sample plug-in"
  implements IVEXAPlugin
)";

const VexaText kTag = u"<x xmlns=\"rilo:sample\"/>";

class TSampleChatPlugin : public TVexaPluginObject<IVEXAChatPlugin> {
public:
    TResult onBeforeMessage(VexaText*) override { return kOk; }
    // Assigns instead of appending, so text already in Additional_XML is replaced. The message
    // body is left as it is.
    TResult onAfterMessage(VexaText*, VexaText* Additional_XML) override
    {
        *Additional_XML = kTag;
        return kOk;
    }
    TResult onKeyPress(const VexaText&) override { return kOk; }
    TResult onContextMenu(const VexaText&) override { return kOk; }
    TResult onRecvMessage(const VexaText&, const VexaText&) override { return kOk; }
    TResult onClose() override { return kOk; }
    TResult onMenu(const VexaText&) override { return kOk; }
    TResult onNewWindow(int32_t) override { return kOk; }
    TResult onAfterRecvMessage(const VexaText&, const VexaText&) override { return kOk; }
};

class TSamplePlugin : public TVexaPluginObject<IVEXAPlugin> {
public:
    TResult Startup(IVEXAController* controller) override
    {
        if (!controller)
            return kPointer;
        // The argument is only borrowed; keeping the pointer until Shutdown takes a reference of
        // its own.
        controller->AddRef();
        controller_ = controller;
        // Each registration runs only if the one before it succeeded, and the first failure
        // becomes the result. The ids are kept because Shutdown and MenuClick need them.
        TResult result = controller_->RegisterCallback(u"/packet/message", this, &callback_);
        if (Succeeded(result))
            result = controller_->addPluginMenu(u"示例插件", &mainMenu_);
        if (Succeeded(result))
            result = controller_->addContactMenu(u"示例插件: 联系人", &contactMenu_);
        return result;
    }

    TResult Shutdown() override
    {
        // Without a controller there is nothing to undo, so a second Shutdown, or one without a
        // Startup, still succeeds.
        if (!controller_)
            return kOk;
        controller_->UnRegisterCallback(callback_);
        controller_->removePluginMenu(mainMenu_);
        controller_->removeContactMenu(contactMenu_);
        // The reference goes last, since the three calls above still use the controller. The null
        // pointer afterwards makes MenuClick answer kUnexpected.
        controller_->Release();
        controller_ = nullptr;
        return kOk;
    }

    TResult Process(const VexaText&, const VexaText&, const VexaText& xml) override
    {
        // A plain text search: a packet without a body, such as a typing notice, does not raise
        // the count.
        if (xml.find(u"<body") != VexaText::npos)
            ++messages_;
        return kOk;
    }

    TResult NewChat(const VexaText&, IVEXAChat* chat) override
    {
        if (!chat)
            return kPointer;
        auto* plugin = new (std::nothrow) TSampleChatPlugin;
        if (!plugin)
            return kOutOfMemory;
        int32_t id = 0;
        const TResult result = chat->RegisterPlugin(plugin, &id);
        // Drops the reference held since creation. From here on only references taken by the chat
        // keep the plug-in alive; if there are none, this call frees it.
        plugin->Release();
        return result;
    }

    TResult MenuClick(const VexaText& id) override
    {
        // The menu texts are meaningful only between Startup and Shutdown, and both branches below
        // call through the controller.
        if (!controller_)
            return kUnexpected;
        if (id == mainMenu_)
            return controller_->showToast(
                u"示例插件: " + std::u16string(Number(messages_)) + u" 条消息; " + Contacts(), 0, 22);
        // The click brings only the menu's id, so the contact has to be asked for separately; if
        // that fails, its result is passed on and no toast appears.
        if (id == contactMenu_) {
            VexaText jid;
            const TResult result = controller_->getActiveContact(&jid);
            return Succeeded(result) ? controller_->showToast(u"示例插件: " + jid, 0, 22) : result;
        }
        return kOk;
    }

    TResult NewRoom(const VexaText&, IVEXAChat*) override { return kOk; }
    TResult NewIM(const VexaText&, VexaText*, VexaText*, const VexaText&, VexaText*) override { return kOk; }
    TResult Configure() override { return kOk; }
    TResult MsgMenuClick(const VexaText&, const VexaText&, VexaText*, VexaText*) override { return kOk; }
    TResult NewOutgoingIM(const VexaText&, IVEXAChat*) override { return kOk; }

private:
    static std::u16string Number(int value)
    {
        // Decimal digits and the minus sign are ASCII, so widening char by char gives valid
        // UTF-16.
        const std::string digits = std::to_string(value);
        return std::u16string(digits.begin(), digits.end());
    }

    // The roster's JIDs, joined by ", ".
    VexaText Contacts()
    {
        IVEXARoster* roster = nullptr;
        if (!Succeeded(controller_->get_Roster(&roster)) || !roster)
            return {};
        VexaText list;
        // Stays 0 if Count fails without writing it, and the loop is then skipped.
        int32_t count = 0;
        roster->Count(&count);
        for (int32_t i = 0; i < count; ++i) {
            IVEXARosterItem* item = nullptr;
            VexaText jid;
            // An item that cannot be read is left out and the walk goes on. With "a@x" and "b@x"
            // the list becomes "a@x, b@x"; the separator is added only once the list holds text.
            if (Succeeded(roster->Item(i, &item)) && item && Succeeded(item->get_JabberID(&jid)))
                list += (list.empty() ? u"" : u", ") + jid;
            // Released even when get_JabberID failed, because the reference came with the item and
            // not with its text.
            if (item)
                item->Release();
        }
        roster->Release();
        return list;
    }

    IVEXAController* controller_ = nullptr;
    int32_t callback_ = -1;
    VexaText mainMenu_;
    VexaText contactMenu_;
    int messages_ = 0;
};

} // namespace

SAMPLE_EXPORT int DllRegisterServer()
{
    return kOk;
}

SAMPLE_EXPORT int DllUnregisterServer()
{
    return kOk;
}

SAMPLE_EXPORT const char* VexaTypeLibrary()
{
    // The literal lives as long as the library stays loaded, so the caller must neither free it
    // nor use it after unloading.
    return kTypeLibrary;
}

SAMPLE_EXPORT TResult RiloCreateObject(const TGuid* clsid, const TGuid* iid, void** object)
{
    // Checked before the ids so that every later failure leaves the caller with a null pointer
    // instead of an old value.
    if (!object)
        return kPointer;
    *object = nullptr;
    if (!clsid || !iid)
        return kPointer;
    if (!(*clsid == CLSID_SamplePlugin))
        return kClassNotAvailable;
    auto* created = new (std::nothrow) TSamplePlugin;
    if (!created)
        return kOutOfMemory;
    // A successful query adds the caller's reference and the Release below drops the creation one.
    // If the interface is unknown, that same Release frees the object.
    const TResult result = created->QueryInterface(*iid, object);
    created->Release();
    return result;
}
