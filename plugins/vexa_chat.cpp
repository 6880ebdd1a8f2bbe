/*
 * Passes a chat window's events to the chat plug-ins registered on it, and carries their requests
 * back to that window. TVexaChatPlugins takes the window's calls and finds the TVexaChatObject
 * behind the TVexaChat it is given. That object runs through plugins_ in order, while the plug-ins
 * call back to add menu items, append lines or send. The window is looked up through controller_
 * at the time of use, so without a controller these requests do nothing or give empty results.
 * Close() ends the exchange and may run twice, from the shared holder and from the destructor.
 */
#include "plugins/vexa_chat.h"

#include "conversations/chat_form.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "core/jabber_chat.h"
#include "platform/system_text.h"
#include "plugins/handle_table.h"
#include "plugins/vexa_controller.h"

#include <QAction>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Passed to AddMenu as a function pointer, as is InputMenu below, so that one routine can fill
// either menu of the window.
QMenu* OperationMenu(TfrmChat& window)
{
    return window.advpopOption;
}

QMenu* InputMenu(TfrmChat& window)
{
    return window.popOut;
}

// Gives nullptr for a null chat and for a TVexaChat of another class, so callers test the result
// before using it.
TVexaChatObject* ObjectOf(TVexaChat* chat)
{
    return dynamic_cast<TVexaChatObject*>(chat);
}

} // namespace

TVexaChatObject::TVexaChatObject()
    : TAutomationObject("IVEXAChat", ChatEntries())
{
}

// Covers an object that goes without the shared holder's deleter. After an earlier Close() the
// lists are already empty and nothing is called twice.
TVexaChatObject::~TVexaChatObject()
{
    Close();
}

std::shared_ptr<TVexaChat> TVexaChatObject::CreateShared()
{
    auto* object = new TVexaChatObject;
    // The deleter keeps the TVexaChatObject pointer because it needs Close and Release. Release
    // drops just the holder's reference: a plug-in with a reference of its own keeps the object
    // alive, by then closed and without a controller.
    return std::shared_ptr<TVexaChat>(object, [object](TVexaChat*) {
        object->Close();
        object->Release();
    });
}

TfrmChat* TVexaChatObject::Window() const
{
    // The controller's window may be absent or of another class. Both give nullptr here.
    return controller_ ? dynamic_cast<TfrmChat*>(controller_->Window()) : nullptr;
}

void TVexaChatObject::EachPlugin(const char* member, const std::function<TResult(IVEXAChatPlugin&)>& call)
{
    // A plug-in may unregister itself (or another) from inside its call.
    const std::vector<TComPtr<IVEXAChatPlugin>> plugins = plugins_;
    for (size_t i = 0; i < plugins.size(); ++i)
        CallPlugin(u"chat plug-in %1"_s.arg(i), member, [&] { return call(*plugins[i].Get()); });
}

void TVexaChatObject::NotifyNewWindow(std::uintptr_t)
{
    // The handle argument is not used. Plug-ins get the window's id in THandleTable, a 32-bit
    // number, in its place.
    TfrmChat* window = Window();
    const int32_t id = THandleTable::Instance().IdOf(window);
    EachPlugin("onNewWindow", [&](IVEXAChatPlugin& p) { return p.onNewWindow(id); });
}

void TVexaChatObject::NotifyBeforeMessage(QString& body)
{
    // One text goes through all the plug-ins, so the second sees what the first changed, and the
    // last state replaces body.
    VexaText text = ToVexa(body);
    EachPlugin("onBeforeMessage", [&](IVEXAChatPlugin& p) { return p.onBeforeMessage(&text); });
    body = FromVexa(text);
}

QString TVexaChatObject::NotifyAfterMessage(QString& body)
{
    VexaText text = ToVexa(body);
    QString additions;
    EachPlugin("onAfterMessage", [&](IVEXAChatPlugin& p) {
        // A fresh xml for each plug-in keeps a failed call's output out of additions. Changes a
        // failing plug-in made to text itself do stay. The result is returned so that the failure
        // is still reported.
        VexaText xml;
        const TResult result = p.onAfterMessage(&text, &xml);
        if (Succeeded(result))
            additions += FromVexa(xml);
        return result;
    });
    body = FromVexa(text);
    return additions;
}

void TVexaChatObject::NotifyRecvMessage(const QString& body, const QString& xml)
{
    // Converted once, then handed to the plug-ins by value or const reference. Unlike the two
    // sending notifications, nothing comes back to the caller.
    const VexaText b = ToVexa(body), x = ToVexa(xml);
    EachPlugin("onRecvMessage", [&](IVEXAChatPlugin& p) { return p.onRecvMessage(b, x); });
}

void TVexaChatObject::NotifyAfterRecvMessage(const QString& body, const QString& xml)
{
    const VexaText b = ToVexa(body), x = ToVexa(xml);
    EachPlugin("onAfterRecvMessage", [&](IVEXAChatPlugin& p) { return p.onAfterRecvMessage(b, x); });
}

void TVexaChatObject::NotifyMenuClick(const QString& id)
{
    // MenuItem also gives nullptr for a listed ID whose QAction is gone, so such a click reaches
    // no plug-in.
    if (!MenuItem(id))
        return;
    const VexaText text = ToVexa(id);
    EachPlugin("onMenu", [&](IVEXAChatPlugin& p) { return p.onMenu(text); });
}

void TVexaChatObject::Close()
{
    std::vector<TComPtr<IVEXAChatPlugin>> plugins;
    // The list is emptied before the first onClose, so a plug-in that calls UnRegister from inside
    // it gets VexaFalse and cannot disturb this loop. controller_ is still set here, so plug-ins
    // can read jid and the window while closing.
    plugins.swap(plugins_);
    for (size_t i = plugins.size(); i-- > 0;)
        CallPlugin(u"chat plug-in %1"_s.arg(i), "onClose", [&] { return plugins[i]->onClose(); });
    plugins.clear();
    // An item destroyed along with its menu has left a null QPointer, and deleting null does
    // nothing. Items still alive must go now, because their triggered connection holds this
    // object's address.
    for (auto& [id, item] : menuItems_)
        delete item.data();
    menuItems_.clear();
    controller_ = nullptr;
}

QAction* TVexaChatObject::MenuItem(const QString& id) const
{
    for (const auto& [key, item] : menuItems_)
        if (key == id)
            return item.data();
    return nullptr;
}

TResult TVexaChatObject::AddMenu(QMenu* (*menuOf)(TfrmChat&), const VexaText& Caption, VexaText* ID)
{
    // The ID is emptied first, so a caller without a controller gets an empty ID and no menu item.
    return Guarded("AddContextMenu", [&] {
        SetVexaText(ID, QString());
        if (!controller_)
            return;
        // The first item is "plugin_0" and the second "plugin_1". After the first is removed the
        // next is still "plugin_2". Both menus of the window share this counter, so RemoveMenu
        // needs no hint of which menu an ID belongs to.
        const QString id = u"plugin_%1"_s.arg(nextMenuId_++);
        QPointer<QAction> item;
        if (TfrmChat* window = Window()) {
            item = menuOf(*window)->addAction(FromVexa(Caption));
            item->setObjectName(id);
            QObject::connect(item.data(), &QAction::triggered, [this, id] { NotifyMenuClick(id); });
        }
        // Without a window the ID is listed with a null item. It can then be removed like others,
        // but it cannot be clicked.
        menuItems_.emplace_back(id, item);
        SetVexaText(ID, id);
    });
}

TResult TVexaChatObject::RemoveMenu(const VexaText& ID)
{
    const QString id = FromVexa(ID);
    for (auto it = menuItems_.begin(); it != menuItems_.end(); ++it)
        if (it->first == id) {
            // Deleting a QAction also takes it out of its menu. An unknown ID falls through the
            // loop and still returns kOk.
            delete it->second.data();
            menuItems_.erase(it);
            break;
        }
    return kOk;
}

TResult TVexaChatObject::get_jid(VexaText* Value)
{
    return Guarded("jid", [&] { SetVexaText(Value, controller_ ? controller_->Jid() : QString()); });
}

TResult TVexaChatObject::AddContextMenu(const VexaText& Caption, VexaText* ID)
{
    return AddMenu(&OperationMenu, Caption, ID);
}

TResult TVexaChatObject::get_MsgOutText(VexaText* Value)
{
    return Guarded("MsgOutText", [&] {
        const TfrmChat* window = Window();
        // The text goes to the ANSI form and back, so the plug-in reads what survives that
        // conversion, not the editor's text as it stands.
        SetVexaText(Value, window ? AnsiToWide(WideToAnsi(window->MsgOut2->toPlainText())) : QString());
    });
}

TResult TVexaChatObject::RegisterPlugin(IVEXAChatPlugin* Plugin, int32_t* ID)
{
    if (!Plugin || !ID)
        return kPointer;
    // Attach takes over a reference without adding one, so AddRef comes first. Without it the
    // object would be released once too often.
    Plugin->AddRef();
    // The ID handed out is the position just filled: 0 for the first plug-in, 1 for the second.
    plugins_.push_back(TComPtr<IVEXAChatPlugin>::Attach(Plugin));
    *ID = static_cast<int32_t>(plugins_.size()) - 1;
    return kOk;
}

TResult TVexaChatObject::UnRegister(int32_t ID, VexaBool* Success)
{
    if (!Success)
        return kPointer;
    // With two plug-ins, 0 and 1 are accepted. -1 and 2 give VexaFalse, yet the call itself still
    // returns kOk.
    const bool inRange = ID >= 0 && ID < PluginCount();
    if (inRange)
        plugins_.erase(plugins_.begin() + ID);
    *Success = inRange ? VexaTrue : VexaFalse;
    return kOk;
}

TResult TVexaChatObject::getMagicInt(int32_t Part, int32_t* Value)
{
    if (!Value)
        return kPointer;
    *Value = -1;
    // -1 is already stored, so it stands both for no window and for a Part not listed below.
    TfrmChat* window = Window();
    if (!window)
        return kOk;
    // Handles and in-process addresses alike are ids of the live table.
    if (Part == HWND_MsgInput || Part == Ptr_MsgInput)
        *Value = THandleTable::Instance().IdOf(window->MsgOut2);
    else if (Part == HWND_MsgOutput || Part == Ptr_MsgOutput)
        *Value = THandleTable::Instance().IdOf(window->MsgList);
    return kOk;
}

TResult TVexaChatObject::RemoveContextMenu(const VexaText& ID)
{
    return RemoveMenu(ID);
}

TResult TVexaChatObject::AddMsgOut(const VexaText& Value)
{
    return Guarded("AddMsgOut", [&] {
        if (TfrmChat* window = Window())
            window->MsgList->append(FromVexa(Value));
    });
}

TResult TVexaChatObject::AddMsgOutMenu(const VexaText& Caption, VexaText* MenuID)
{
    return AddMenu(&InputMenu, Caption, MenuID);
}

TResult TVexaChatObject::RemoveMsgOutMenu(const VexaText& MenuID)
{
    return RemoveMenu(MenuID);
}

TResult TVexaChatObject::SendMsg(const VexaText& txt, const std::string& rtf)
{
    // Without a window the message is dropped and no error is raised. rtf is carried as raw bytes,
    // without text conversion.
    return Guarded("SendMsg", [&] {
        if (TfrmChat* window = Window())
            window->SendFromPlugin(FromVexa(txt), QByteArray::fromStdString(rtf));
    });
}

const std::vector<TDispatchEntry>& ChatEntries()
{
    using I = IVEXAChat;
    // Built on the first call and then shared by all chat objects. Being local to the function, it
    // is ready whenever a constructor asks for it.
    static const std::vector<TDispatchEntry> entries { Get("jid", &I::get_jid),
        Method("AddContextMenu", &I::AddContextMenu), Get("MsgOutText", &I::get_MsgOutText),
        Method("RegisterPlugin", &I::RegisterPlugin), Method("UnRegister", &I::UnRegister),
        Method("getMagicInt", &I::getMagicInt), Method("RemoveContextMenu", &I::RemoveContextMenu),
        Method("AddMsgOut", &I::AddMsgOut), Method("AddMsgOutMenu", &I::AddMsgOutMenu),
        Method("RemoveMsgOutMenu", &I::RemoveMsgOutMenu), Method("SendMsg", &I::SendMsg) };
    return entries;
}

// ---- the chat window's calls ----

void TVexaChatPlugins::NotifyNewChat(const QString& jid, TVexaChat* chat)
{
    // A chat that is not a TVexaChatObject goes on as nullptr, which the controller's
    // NotifyNewChat ignores.
    if (controller_)
        controller_->NotifyNewChat(jid, ObjectOf(chat));
}

void TVexaChatPlugins::NotifyBeforeMessage(TVexaChat* chat, QString& text)
{
    if (TVexaChatObject* object = ObjectOf(chat))
        object->NotifyBeforeMessage(text);
}

QString TVexaChatPlugins::NotifyAfterMessage(TVexaChat* chat, QString& text)
{
    TVexaChatObject* object = ObjectOf(chat);
    // No chat object means no additional XML, and text is left as it was.
    return object ? object->NotifyAfterMessage(text) : QString();
}

void TVexaChatPlugins::NotifyRecvMessage(TVexaChat* chat, const QString& body, const QString& xml)
{
    if (TVexaChatObject* object = ObjectOf(chat))
        object->NotifyRecvMessage(body, xml);
}

void TVexaChatPlugins::NotifyAfterRecvMessage(TVexaChat* chat, const QString& body, const QString& xml)
{
    if (TVexaChatObject* object = ObjectOf(chat))
        object->NotifyAfterRecvMessage(body, xml);
}

} // namespace rilo
