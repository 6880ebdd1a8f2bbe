#pragma once

// The contact list window: the session's roster as group and contact rows with presence
// pictures and counts, docked into the main window's contact page, following the roster,
// presence and session events, with its menus, inline editor, search and drag and drop.

#include "contacts/roster_menus.h"
#include "contacts/roster_model.h"
#include "contacts/roster_services.h"
#include "core/listener_handle.h"
#include "ui/dockable_form.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;

namespace rilo {

class TImageList;
class TMouseLabel;
class TJabberRosterItem;
class TJabberPres;
class TJabberSession;
class TRosterDelegate;
class TXMLTag;
class TfrmRosterWindow;

// The list view LvUsers: hands its mouse, keyboard and drop events to the window.
class TRosterListView : public QListView {
public:
    TRosterListView(TfrmRosterWindow& window, QWidget* parent);

    // The row at a point of the viewport; -1 for none.
    int RowAt(const QPoint& pos) const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool AcceptsDrag(const QDropEvent& event) const;

    TfrmRosterWindow& window_;
};

// The old and new texts of the inline editor.
struct TMapOfInputQuery {
    QString OldGroupName;
    QString NewGroupName;
    QString OldContactName;
    QString NewContactName;
    QString NewGroup;
};

class TfrmRosterWindow : public TfrmDockable {
public:
    // The inline editor's modes.
    enum TRenameMode { RenameNone = 0, RenameGroup = 1, RenameAlias = 2, RenameNewGroup = 3 };

    // images: the main window's 24-pixel list (shared, not owned); services may be null.
    TfrmRosterWindow(TSessionContext& context, TShellWindowServices* windows, TJabberSession& session,
        TImageList* images, TRosterWindowServices* services);
    ~TfrmRosterWindow() override;

    QString ClassName() const override { return QStringLiteral("TfrmRosterWindow"); }

    // Listeners, settings, the list built from the roster, captions and skin.
    void FormCreate();

    // ---- what other windows call ----
    void SetStatusImage(int index) { StatusImage = index; }
    // The reconnect countdown's captions: the login link and the status line; both empty hide
    // them.
    void ShowConnectCaptions(const QString& loginCaption, const QString& statusCaption);
    void ShowOwnStatus(const QString& show);
    // 0 none, 1 a contact (CurrentItem), 2 a group (CurrentGroup), for the row or else the
    // selected row.
    int GetSelectionKind(int row = -1);
    // The current contact's roster item; nullptr when none is selected or it left the roster.
    TJabberRosterItem* CurrentItem() const;
    // Bare JIDs: the current contact (with presence only, when asked), or the group's contacts.
    QStringList GetSelectedContacts(bool onlineOnly);
    void DockToMainWindow();
    void LoadSkin(const QString& skinFolder);
    void RebuildList();

    // ---- commands ----
    void popChatClick();
    void N6Click();
    void popAudioChatClick();
    void N20Click();
    void N27Click();
    void N15Click();
    void N26Click();
    void popBlockClick();
    void popRemoveClick();
    void popRenameClick();
    void popAliasClick();
    void popIdiographClick();
    void popGrpRenameClick();
    void popGrpRemoveClick();
    void M1Click();
    void BeginNewGroup();
    void mnuExpandGrpClick();
    void mnuChangeGroupClick(const QString& group);
    void FindContact();

    // ---- the list's events ----
    // Right click at a point of the list's viewport.
    void LvUsersContextPopup(const QPoint& pos);
    void LvUsersClick(int row);
    void LvUsersDblClick();
    // True when the key was consumed.
    bool LvUsersKeyDown(int key);
    // A contact row dragged onto a row (-1: onto nothing).
    void LvUsersDragDrop(const QString& jid, int targetRow);
    // Files dropped onto a row.
    void LvUsersDropFiles(const QStringList& files, int targetRow);
    // Commits the inline editor (its exit handler).
    void edtInputQueryWExit();

    // ---- the listeners ----
    void SessionCallback(const QString& event, TXMLTag* tag);
    void RosterCallback(const QString& event, TXMLTag* tag, TJabberRosterItem* item);
    void PresenceCallback(const QString& event, TXMLTag* tag, TJabberPres* presence);

    TRosterModel& Model() const { return *model_; }
    TJabberSession& Session() const { return session_; }

    TRosterListView* LvUsers;
    QLineEdit* edtInputQueryW;
    // The connect-status panel and its two labels.
    QWidget* panConnect;
    TMouseLabel* lblLogin;
    QLabel* lblStatus;
    std::unique_ptr<TRosterMenus> Menus;
    // A press on the login link while it reads the cancel text (RiloMain/020_msg): the
    // countdown stops (the main window's StopConnecting).
    std::function<void()> OnCancelConnect;

    QString CurrentJid;
    QString CurrentGroup;
    int StatusImage = 0;
    bool InRosterUpdate = false;
    int RenameMode = RenameNone;
    // The row being named (group rename, new group) or the contact's bare JID (alias).
    QPersistentModelIndex RenameRow;
    QString RenameJid;
    TMapOfInputQuery InputQuery;
    bool ShowIdiograph = false;
    bool InlineStatus = false;
    QString TransportGroup;

    // Seams of the window's own modal questions (tests replace them).
    // The modal input query: true and the text on OK.
    std::function<bool(const QString& caption, const QString& prompt, QString& value)> AskText;
    // The multi-selection open-file dialog; empty when cancelled.
    std::function<QStringList()> ChooseFiles;
    // Opens a pop-up menu at a point of the screen.
    std::function<void(QMenu* menu, const QPoint& globalPos)> Popup;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ApplyPrefs();
    void OpenEditor(const QString& text);
    void CommitGroupRename(const QString& text);
    void CommitAlias(const QString& text);
    void CommitNewGroup(const QString& text);
    // Toasts and true for an empty, reserved or existing group name.
    bool RefuseGroupName(const QString& name) const;
    void RosterEnd();
    void RequestVCard(const TJabberRosterItem& item);
    void popRosterPopup();
    void PreparePopRoster();
    void ToggleGroup(int row);
    bool IsPending(const TJabberRosterItem& item) const;
    // A toast, with the system sound when asked.
    void Toast(const QString& text, bool sound = false) const;
    void RemoveListeners();
    TRosterWindowServices& Services() { return *services_; }

    TJabberSession& session_;
    TImageList* images_;
    TNoRosterWindowServices noServices_;
    TRosterWindowServices* services_;
    TRosterModel* model_;
    TRosterDelegate* delegate_;
    TListenerHandle rosterListener_;
    TListenerHandle presenceListener_;
    TListenerHandle sessionListener_;
    bool soundCardChecked_ = false;
};

// Whether a group name may not be renamed: the default group, "online" (Roster/364) and
// "offline" (RiloMain/012_msg).
bool IsReservedGroupName(const TJabberSession& session, const QString& name);

} // namespace rilo
