#pragma once

// The one-to-one chat window: one per contact, attached to the contact's chat controller, a
// message view above an input box. Sending and typing notices are in chat_send.cpp, opening
// and closing the windows of a session in chat_windows.cpp.

#include "conversations/chat_services.h"
#include "core/life_token.h"
#include "core/listener_handle.h"
#include "core/session_services.h"
#include "ui/dockable_form.h"
#include "ui/gui_factory_services.h"
#include "ui/message_box_dlg.h"
#include "ui/skins.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <utility>

class QFileDialog;
class QLabel;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QPushButton;
class QTabWidget;
class QTimer;

namespace rilo {

class TChatClipboard;
class TChatFrame;
class TChatTransfers;
class TJabberID;
class TJabberRosterItem;
class TTimer;
class TJabberSession;
class TQeRichEdit;
class THistoryInfo;
class TXMLTag;
struct TFontSpec;

class TfrmChat : public TfrmDockable, public TChatWindow, public TChatForm, public ISkinnableWindow {
public:
    // The input box's length limit in characters.
    static constexpr int kMaxInput = 512;

    TfrmChat(const TChatEnvironment& environment, TJabberSession& session);
    ~TfrmChat() override;

    QString ClassName() const override { return QStringLiteral("TfrmChat"); }
    bool IsChatWindow() const override { return true; }

    // TChatWindow
    std::uintptr_t Handle() const override;
    void SetStatusHint(const QString& text) override;
    // TChatForm
    QString PeerNick() const override { return peerNick_; }

    // ---- sending (chat_send.cpp) ----
    // Sends what the input box holds.
    virtual void SendInput();
    void btnSendClick();
    // text: the input box's text with `leading` characters cut from its front.
    void SendChatMessage(const QString& text, int leading = 0);
    // A text handed in by a chat plug-in: sent with a thread and a composing request, neither
    // shown nor logged.
    void SendFromPlugin(const QString& text, const QByteArray& rtf);
    QString MakeThreadId();
    // Shows the block notice and the unsent text instead of sending; true when blocked.
    bool CheckBlockedOnSend();
    void AppendHistoryEntry(const TXMLTag& entry);
    void MsgOut2Change();
    void MsgOut2KeyUp();
    void MsgOut2Exit();
    // Inserts a picture of the first emoticon list at the caret.
    void EmoticonChosen(int index);
    bool InsertEmoticonPicture(TQeRichEdit& edit, const QImage& picture, int imageIndex);
    void btnFaceClick();
    void btnFontClick();
    // The input box's font as "ft" carries it.
    TFontSpec InputFont() const;
    void SetInputFont(const QFont& font, const QColor& color);

    // ---- commands (chat_commands.cpp) ----
    // Writes the view as RTF; false when the file cannot be written.
    bool SaveConversation(const QString& fileName) const;
    // The save dialog of S1: RTF files, default extension "rtf".
    QFileDialog* MakeSaveDialog();
    void S1Click();
    void C1Click();
    void menLookRecordClick();
    void menFriendInfoClick();
    void mnuUpdataDispImgClick();
    void mnuRosterAddClick();
    void btnAddRosterClick();
    // Fills the add-or-move menu with the roster's groups, the last one first.
    void popRosterAddOrMovePopup();
    void mnuChangeGroupClick(const QString& group);
    void UpdateAddButton();
    void MoveToGroup(const QString& group);
    void AddPeerToRoster(const QString& group);
    // 2 maximised over the work area, 0 back to the bounds it had.
    void SetMaximized(int state);
    int MaxState() const;
    bool PortraitRequestPending() const;
    // The portrait menus: the peer's profile window, the own one, the own portrait.
    void popFriendInfoClick();
    void popShowMyInfoClick();
    void ChangeOwnPortrait();

    // ---- skin (chat_skin.cpp) ----
    // The active skin of the preferences; the built-in look loads nothing.
    void LoadSkinFromPrefs();
    // ISkinnableWindow: the buttons' strips and the labels' colours of the skin's "ChatForm"
    // folder; what the skin lacks stays as it is.
    void LoadSkin(const TSkin& skin) override;
    // The colours of the labels, the transfer pages and the menus from a "StyleSet.xml".
    void ApplyStyleSet(const QString& file);
    void ApplyLanguage();

    // ---- opening, receiving, closing ----
    void SetController(TChatController* controller) { controller_ = controller; }
    TChatController* Controller() const { return controller_; }
    void SetPeerNick(const QString& nick) { peerNick_ = nick; }
    void SetPeer(const QString& jid);
    void ReceiveChatMessage(TXMLTag& element);
    void DisplayChatMessage(const TXMLTag& element);
    // Every message the controller queued, oldest first.
    void DrainQueue();
    // The controller leaves the session's chat list and is freed.
    void ForgetController();
    void AskKeepHistory();
    // The closing question while transfers run: true to stop them and close.
    bool AskStopTransfers();
    // Whether the window has running transfers (pages in its file page control).
    bool HoldsFileTransfer() const;
    // The user already agreed to drop the transfers (log-out, quit): closing asks nothing.
    void AllowDropTransfers() { dropTransfersAllowed_ = true; }
    // The keep-history question from now on (empty: the message box).
    void SetHistoryQuestion(TChatQuestion ask) { environment_.AskOkCancel = std::move(ask); }
    void ApplyChatSettings();
    void SaveChatSettings();
    // Draws attention to a window that is not active: flashing and (unless quiet) a toast.
    void AlertIncoming(bool quiet, const QString& text);
    void StopFlash();
    bool Flashing() const;
    void FormShow();

    // The window's side of file transfers (chat_transfers.cpp).
    TChatTransfers* Transfers() const { return transfers_; }

    const QString& PeerJid() const { return peerJid_; }
    const QString& PeerUser() const { return peerUser_; }
    const QString& OwnUser() const { return ownUser_; }
    const QString& ThreadId() const { return threadId_; }
    const QString& LastSentId() const { return lastSentId_; }
    bool AwaitingComposing() const { return awaitingComposing_; }
    bool PeerBlocked() const { return peerBlocked_; }
    bool PeerBlocksUs() const { return peerBlocksUs_; }
    bool TypingSent() const { return typingSent_; }
    bool SessionUp() const { return sessionUp_; }
    bool IsContact() const { return isContact_; }
    bool HasListeners() const { return sessionListener_.Active() || rosterListener_.Active(); }
    // The window's caption and the name label's text.
    QString CaptionText() const;
    QString NickLabelText() const;
    TJabberSession& Session() const { return session_; }
    TfrmMessageBoxDlg* HistoryQuestion() const { return historyQuestion_; }

    TQeRichEdit* MsgList;
    TQeRichEdit* MsgOut2;
    TQeRichEdit* TmpEdit;
    QPushButton* btnSend;
    QPushButton* btnAddRoster;
    QLabel* labSend;
    QPushButton* btnFont;
    QPushButton* btnFace;
    QLabel* stbInput;
    QTabWidget* QePageFile;
    QLabel* ImageDisp;
    QLabel* ImageCap;
    QLabel* lblNick;
    QTimer* Timer1;
    QAction* mnuOnTop;
    QAction* menAutoClose;
    QAction* menAutoPop;
    QAction* munShowNumber;
    QMenu* advpopFile;
    QMenu* advpopLook;
    QMenu* advpopOption;
    QMenu* advpopHelp;
    QMenu* popRosterAddOrMove;
    QMenu* popMsgList;
    QMenu* popOut;
    QAction* S1;
    QAction* menLookRecord;
    QAction* C1;
    QAction* N8;
    QAction* menModifyImage;
    QAction* menFriendInfo;
    QAction* mnuUpdataDispImg;
    QAction* mnuRosterAdd;
    QAction* RiloS1;
    QAction* H3;
    QAction* RiloAbout;
    QMenu* pmunToImage;
    QMenu* pmunOwnerImage;
    QAction* popFriendInfo;
    QAction* popLookRecord;
    QAction* popShowMyInfo;
    QAction* MenuItem5;
    QAction* Copy1;
    QAction* CopyAll1;
    QAction* Clear1;
    QAction* Copy2;
    QAction* Copy3;
    QAction* Paste2;
    // The window's own frame, title bar and menu buttons.
    TChatFrame* Frame = nullptr;
    // Copying and pasting with the emoticon pictures.
    TChatClipboard* Clipboard = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    // The pictures and colours of the built-in look.
    void LoadBuiltInLook();
    void BuildMenus();
    void SessionCallback(const QString& event, TXMLTag* tag);
    void RosterCallback(const QString& event, TXMLTag* tag, TJabberRosterItem* item);
    void UpdateNames();
    // A typing notice with the state ("0" typing, "1" stopped), written directly.
    void SendTypingNotice(const QString& state);
    bool PeerOnline() const;
    // Appends a line in a colour with the indent, at the end of the view.
    void AppendNoticeLine(const QString& text, const QColor& color, double indent);
    // Logs a message under pref "log" and the history switch; the entry goes to the file and
    // the cache.
    void LogEntry(std::unique_ptr<TXMLTag> entry);
    bool InputKey(QKeyEvent* key);
    // Sends while the session has a stream; without one the element is dropped.
    void SendStanza(std::unique_ptr<TXMLTag> tag);
    // Runs a handler of the window's controls; a refusal or failure ends there (logged).
    void Guarded(const std::function<void()>& handler);
    QString OwnBareJid() const;

    TChatEnvironment environment_;
    TJabberSession& session_;
    TChatController* controller_ = nullptr;
    // The session (and with it the chat list) may end before the window is freed.
    TLifeToken::TWatch sessionLife_;
    QString peerJid_;
    std::unique_ptr<TJabberID> peerId_;
    QString peerNick_;
    QString peerUser_;
    QString ownUser_;
    THistoryInfo* historyInfo_ = nullptr;
    QString threadId_;
    QString lastSentId_;
    bool awaitingComposing_ = false;
    bool peerBlocked_ = false;
    bool peerBlocksUs_ = false;
    bool historyFailureShown_ = false;
    bool typingSent_ = false;
    int typingKeyCount_ = 0;
    int emptyKeyCount_ = 0;
    bool sessionUp_ = true;
    bool isContact_ = false;
    bool firstShow_ = true;
    std::unique_ptr<TTimer> getRosterImgTimer_;
    TListenerHandle sessionListener_;
    TListenerHandle rosterListener_;
    QPointer<TfrmMessageBoxDlg> historyQuestion_;
    QPointer<QDialog> transferQuestion_;
    bool dropTransfersAllowed_ = false;
    TChatTransfers* transfers_ = nullptr;
};

} // namespace rilo
