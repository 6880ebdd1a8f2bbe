#pragma once

// The automation object of one chat: the chat plug-ins registered on it hear the chat
// window's sends and receipts, and may add menu items, read the input box, append lines and
// send. Each chat controller owns one; the broadcast and SMS composers keep private ones
// without a controller.

#include "conversations/chat_services.h"
#include "core/session_services.h"
#include "plugins/automation.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QAction;
class QMenu;

namespace rilo {

class TfrmChat;
class TVexaController;

class TVexaChatObject : public TAutomationObject<IVEXAChat>, public TVexaChat {
public:
    TVexaChatObject();

    // A chat object the core holds: when the holder lets go, the chat plug-ins hear onClose
    // (last first) and the object's own reference goes.
    static std::shared_ptr<TVexaChat> CreateShared();

    // TVexaChat
    void SetController(TChatController* controller) override { controller_ = controller; }
    void NotifyNewWindow(std::uintptr_t handle) override;

    TChatController* Controller() const { return controller_; }
    // The chat window of the controller; nullptr without one.
    TfrmChat* Window() const;

    // The notifications of the chat window, each to every chat plug-in in registration order;
    // a plug-in's failure is reported and the next one is called.
    void NotifyBeforeMessage(QString& body);
    // The plug-ins' additional XML, concatenated in order.
    QString NotifyAfterMessage(QString& body);
    void NotifyRecvMessage(const QString& body, const QString& xml);
    void NotifyAfterRecvMessage(const QString& body, const QString& xml);
    // A plug-in's menu item was clicked; an item not listed does nothing.
    void NotifyMenuClick(const QString& id);
    // onClose to every plug-in (last first), then the plug-ins and menu items are let go.
    void Close();

    int PluginCount() const { return static_cast<int>(plugins_.size()); }
    // The menu item of the ID; nullptr when none.
    QAction* MenuItem(const QString& id) const;

    // IVEXAChat
    TResult get_jid(VexaText* Value) override;
    TResult AddContextMenu(const VexaText& Caption, VexaText* ID) override;
    TResult get_MsgOutText(VexaText* Value) override;
    TResult RegisterPlugin(IVEXAChatPlugin* Plugin, int32_t* ID) override;
    TResult UnRegister(int32_t ID, VexaBool* Success) override;
    TResult getMagicInt(int32_t Part, int32_t* Value) override;
    TResult RemoveContextMenu(const VexaText& ID) override;
    TResult AddMsgOut(const VexaText& Value) override;
    TResult AddMsgOutMenu(const VexaText& Caption, VexaText* MenuID) override;
    TResult RemoveMsgOutMenu(const VexaText& MenuID) override;
    TResult SendMsg(const VexaText& txt, const std::string& rtf) override;

private:
    ~TVexaChatObject() override;
    TResult AddMenu(QMenu* (*menuOf)(TfrmChat&), const VexaText& Caption, VexaText* ID);
    TResult RemoveMenu(const VexaText& ID);
    // Calls the member on every plug-in; a failure is reported with the plug-in's position.
    void EachPlugin(const char* member, const std::function<TResult(IVEXAChatPlugin&)>& call);

    TChatController* controller_ = nullptr;
    std::vector<TComPtr<IVEXAChatPlugin>> plugins_;
    std::vector<std::pair<QString, QPointer<QAction>>> menuItems_;
    // Menu ids only grow, so that an id never names a later item.
    int nextMenuId_ = 0;
};

// The chat window's plug-in calls, to the chat objects and the controller's plug-ins.
class TVexaChatPlugins : public TChatPlugins, public TPluginServices {
public:
    explicit TVexaChatPlugins(TVexaController* controller = nullptr)
        : controller_(controller)
    {
    }
    void SetController(TVexaController* controller) { controller_ = controller; }

    // TPluginServices
    std::shared_ptr<TVexaChat> CreateVexaChat() override { return TVexaChatObject::CreateShared(); }

    // TChatPlugins
    void NotifyNewChat(const QString& jid, TVexaChat* chat) override;
    void NotifyBeforeMessage(TVexaChat* chat, QString& text) override;
    QString NotifyAfterMessage(TVexaChat* chat, QString& text) override;
    void NotifyRecvMessage(TVexaChat* chat, const QString& body, const QString& xml) override;
    void NotifyAfterRecvMessage(TVexaChat* chat, const QString& body, const QString& xml) override;

private:
    TVexaController* controller_;
};

} // namespace rilo
