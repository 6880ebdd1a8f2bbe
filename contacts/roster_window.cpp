/*
 * Keeps an on-screen contact list in step with a messaging session. The constructor builds the
 * list, editor, connect panel and menu wiring; FormCreate must run afterwards to attach the three
 * session listeners, read the preferences and fill the list. Events then flow from the session
 * through SessionCallback, RosterCallback and PresenceCallback into the row model, which the
 * delegate paints, while work belonging to other windows goes out through the installed services.
 * InRosterUpdate marks a roster still arriving and spans several events, so start, end and
 * disconnect handling must agree on it. CurrentJid and CurrentGroup hold the selection that the
 * commands act on.
 */
#include "contacts/roster_window.h"

#include "contacts/roster_delegate.h"
#include "core/event_names.h"
#include "core/jabber_iq.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "core/xml_vcard.h"
#include "text/language_strings.h"
#include "ui/exec_owned.h"
#include "ui/image_list.h"
#include "ui/input_pass.h"
#include "ui/panel_label.h"
#include "ui/public_function_skin.h"
#include "ui/qe_utils.h"
#include "ui/skins.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Empty children of the vCard request of a contact, in order.
constexpr const char* kVCardFields[] = { "fn", "nickname", "email", "role", "bday", "gender", "desc", "sign",
    "street", "region", "country", "portraitid" };

// Adds the separator only when it is missing: "skins/a" becomes "skins/a/", and "skins/a/" stays
// as it is.
QString WithSlash(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

} // namespace

// The comparisons are exact and case-sensitive, and two of the names come from the language
// strings, so the set of reserved names follows the language in use.
bool IsReservedGroupName(const TJabberSession& session, const QString& name)
{
    return name == DefaultGroupName(session) || name == LangStr("Roster", "364")
        || name == LangStr("RiloMain", "012_msg");
}

// With null services the pointer falls back to the window's own do-nothing object, so Services()
// can be called everywhere without a null check. Services passed in are not owned and must outlive
// the window, because the destructor still calls them.
TfrmRosterWindow::TfrmRosterWindow(TSessionContext& context, TShellWindowServices* windows,
    TJabberSession& session, TImageList* images, TRosterWindowServices* services)
    : TfrmDockable(context, windows)
    , session_(session)
    , images_(images)
    , services_(services ? services : &noServices_)
{
    setObjectName(u"frmRosterWindow"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    model_ = new TRosterModel(session, this);
    // Group changes reported by the model rewrite the snapshot at once; RosterEnd writes it
    // separately after a full arrival.
    model_->OnGroupUpdated = [this] { Services().WriteRosterSnapshot(); };
    delegate_ = new TRosterDelegate(*model_, images_, this);

    LvUsers = new TRosterListView(*this, this);
    LvUsers->setObjectName(u"LvUsers"_s);
    LvUsers->setModel(model_);
    LvUsers->setItemDelegate(delegate_);
    LvUsers->setUniformItemSizes(true);
    LvUsers->setSelectionMode(QAbstractItemView::SingleSelection);
    LvUsers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LvUsers->setDragDropMode(QAbstractItemView::DragDrop);
    LvUsers->setDefaultDropAction(Qt::MoveAction);
    LvUsers->setDragEnabled(true);
    LvUsers->setAcceptDrops(true);
    LvUsers->setDropIndicatorShown(false);
    LvUsers->setMouseTracking(false);
    LvUsers->setToolTipDuration(0);
    layout->addWidget(LvUsers);

    // The reconnect countdown's texts; hidden until the main window writes them.
    panConnect = new QWidget(this);
    panConnect->setObjectName(u"panConnect"_s);
    auto* connectLayout = new QVBoxLayout(panConnect);
    lblLogin = new TMouseLabel(panConnect);
    lblLogin->setObjectName(u"lblLogin"_s);
    lblLogin->setCursor(Qt::PointingHandCursor);
    // The label's text doubles as its state: a press counts only while it reads the cancel text.
    // Whoever changes the captions through ShowConnectCaptions therefore also switches the link on
    // or off.
    lblLogin->OnPress = [this] {
        if (lblLogin->text() == LangStr("RiloMain", "020_msg") && OnCancelConnect)
            OnCancelConnect();
    };
    lblStatus = new QLabel(panConnect);
    lblStatus->setObjectName(u"lblStatus"_s);
    connectLayout->addWidget(lblLogin);
    connectLayout->addWidget(lblStatus);
    layout->addWidget(panConnect);
    panConnect->hide();

    // A child of the viewport, so that it lies over the rows in their coordinates. It is destroyed
    // together with LvUsers.
    edtInputQueryW = new QLineEdit(LvUsers->viewport());
    edtInputQueryW->setObjectName(u"edtInputQueryW"_s);
    edtInputQueryW->setFrame(false);
    edtInputQueryW->hide();
    // Enter makes QLineEdit emit both returnPressed and editingFinished, and losing the focus
    // emits the latter again, so edtInputQueryWExit can run more than once for a single edit and
    // has to cope with that.
    connect(edtInputQueryW, &QLineEdit::returnPressed, edtInputQueryW, [this] { edtInputQueryWExit(); });
    connect(edtInputQueryW, &QLineEdit::editingFinished, edtInputQueryW, [this] { edtInputQueryWExit(); });

    // The selection model exists only since setModel above, so this connection cannot move before
    // it. Setting another model later would create a new selection model without this connection.
    // An invalid current row is passed as -1, which makes GetSelectionKind look at the selected
    // row instead.
    connect(LvUsers->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current) { GetSelectionKind(current.isValid() ? current.row() : -1); });
    connect(
        LvUsers, &QListView::clicked, this, [this](const QModelIndex& index) { LvUsersClick(index.row()); });

    Menus = std::make_unique<TRosterMenus>(this);
    TRosterMenus& m = *Menus;
    // Several menu entries share a handler: M1 and popBroadCastMsg, MenuItem4 and popAddGroup,
    // popAlias and popShowAlias_Actions. A change to one of those handlers reaches both menus. N28
    // runs N15Click, despite the differing names.
    const std::pair<QAction*, void (TfrmRosterWindow::*)()> commands[]
        = { { m.MenuItem1, &TfrmRosterWindow::popChatClick }, { m.N6, &TfrmRosterWindow::N6Click },
              { m.popAudioChat, &TfrmRosterWindow::popAudioChatClick },
              { m.N20, &TfrmRosterWindow::N20Click }, { m.N27, &TfrmRosterWindow::N27Click },
              { m.N28, &TfrmRosterWindow::N15Click }, { m.N26, &TfrmRosterWindow::N26Click },
              { m.popBlock, &TfrmRosterWindow::popBlockClick },
              { m.popRename, &TfrmRosterWindow::popRenameClick },
              { m.popAlias, &TfrmRosterWindow::popAliasClick }, { m.N33, &TfrmRosterWindow::popRemoveClick },
              { m.popRenameGrp, &TfrmRosterWindow::popGrpRenameClick },
              { m.popGroupRemove, &TfrmRosterWindow::popGrpRemoveClick },
              { m.MenuItem4, &TfrmRosterWindow::BeginNewGroup }, { m.M1, &TfrmRosterWindow::M1Click },
              { m.mnuExpandGrp, &TfrmRosterWindow::mnuExpandGrpClick },
              { m.popBroadCastMsg, &TfrmRosterWindow::M1Click },
              { m.popAddGroup, &TfrmRosterWindow::BeginNewGroup },
              { m.popFindContract, &TfrmRosterWindow::FindContact },
              { m.popShowAlias_Actions, &TfrmRosterWindow::popAliasClick },
              { m.popIdiograph, &TfrmRosterWindow::popIdiographClick } };
    // The member pointer is copied into the lambda because the table is local to the constructor,
    // while the connections last as long as the window.
    for (const auto& [action, command] : commands)
        connect(action, &QAction::triggered, this, [this, command = command] { (this->*command)(); });
    connect(m.N22, &QAction::triggered, this, [this] { Services().btnCallRelatorClick(); });
    connect(m.B1, &QAction::triggered, this, [this] { Services().mnuAddContactClick(); });
    connect(m.popAddContact, &QAction::triggered, this, [this] { Services().mnuAddContactClick(); });
    connect(m.popMode, &QAction::triggered, this, [this] { Services().popSetModeClick(); });
    connect(m.popRoster, &QMenu::aboutToShow, this, [this] { popRosterPopup(); });
    // The check marks are computed each time the menu opens, so code that changes either setting
    // need not update the menu. Without an active profile the alias entry is unchecked.
    connect(m.popActions, &QMenu::aboutToShow, this, [this] {
        const TJabberProfile* profile = session_.ActiveProfile();
        Menus->popShowAlias_Actions->setChecked(profile && profile->ShowAlias);
        Menus->popIdiograph->setChecked(ShowIdiograph);
    });

    AskText = [this](const QString& caption, const QString& prompt, QString& value) {
        return InputPasswordQuery(caption, prompt, value, false, Windows());
    };
    ChooseFiles = [this] {
        // On the heap: it goes with the window if the window goes while it runs.
        auto* dialog = new QFileDialog(this);
        dialog->setFileMode(QFileDialog::ExistingFiles);
        int result = QDialog::Rejected;
        // A null result from ExecOwned and a cancelled dialog both give an empty list, so callers
        // have one case to test.
        const std::unique_ptr<QFileDialog> ran = ExecOwned(dialog, result);
        return ran && result == QDialog::Accepted ? ran->selectedFiles() : QStringList();
    };
    // popup() returns at once, unlike exec(), so code after a call to Popup runs while the menu is
    // still open.
    Popup = [](QMenu* menu, const QPoint& globalPos) { menu->popup(globalPos); };
}

TfrmRosterWindow::~TfrmRosterWindow()
{
    // Listeners go first, so that no session event can reach the model or the list during the
    // teardown below.
    RemoveListeners();
    // The list and its editor go while the window is whole: their last signals (focus lost,
    // current row gone) must not reach a window half destroyed.
    QObject::disconnect(edtInputQueryW, nullptr, nullptr, nullptr);
    // Must precede the deletion of LvUsers, since the selection model can still report a row
    // change while the list is being torn down.
    QObject::disconnect(LvUsers->selectionModel(), nullptr, this, nullptr);
    QObject::disconnect(LvUsers, nullptr, this, nullptr);
    delete LvUsers;
    Services().CloseSnapshotSection();
}

void TfrmRosterWindow::FormCreate()
{
    TfrmDockable::FormCreate();
    InRosterUpdate = false;
    // The handles keep the subscriptions; the lambdas capture the window, so RemoveListeners has
    // to run before it is gone.
    rosterListener_
        = session_.ListenRoster([this](const QString& event, TXMLTag* tag, TJabberRosterItem* item) {
              RosterCallback(event, tag, item);
          });
    presenceListener_
        = session_.ListenPresence([this](const QString& event, TXMLTag* tag, TJabberPres* presence) {
              PresenceCallback(event, tag, presence);
          });
    sessionListener_ = session_.Listen(
        SignalSession, [this](const QString& event, TXMLTag* tag) { SessionCallback(event, tag); });
    StatusImage = session_.OwnPresence().Invisible() ? 16 : 0;
    const TPrefController& prefs = session_.Prefs();
    // Read before the preferences event below: ApplyPrefs copies ShowIdiograph into the model's
    // settings but does not load it from the preferences itself.
    ShowIdiograph = prefs.GetBool(u"show_idiograph"_s);
    // Calls the handler directly, so the first fill takes the same path as a later preference
    // change: ApplyPrefs, then RebuildList.
    SessionCallback(EventSessionPrefs, nullptr);
    // The list stays hidden until EventRosterEnd reaches SessionCallback, which shows it again.
    LvUsers->hide();
    RenameMode = RenameNone;
    Menus->ApplyCaptions();
    Menus->N32->setVisible(false);
    // The built-in look stays for the skin "Default", as in every skinnable window.
    const TSkin skin = ActiveSkin(
        session_.Context().PrefEnvironment.ProgramFolder(), prefs.GetString(u"activeskin_path"_s));
    if (!skin.builtIn)
        LoadSkin(skin.folder);
}

// Runs on closing and again from the destructor, so resetting an already empty handle must do no
// harm. After a close the window no longer follows the session, even if the object lives on.
void TfrmRosterWindow::RemoveListeners()
{
    rosterListener_.Reset();
    presenceListener_.Reset();
    sessionListener_.Reset();
}

void TfrmRosterWindow::ShowConnectCaptions(const QString& loginCaption, const QString& statusCaption)
{
    lblLogin->setText(loginCaption);
    lblStatus->setText(statusCaption);
    // One non-empty caption is enough to show the panel; it hides only when both are empty.
    panConnect->setVisible(!loginCaption.isEmpty() || !statusCaption.isEmpty());
}

void TfrmRosterWindow::closeEvent(QCloseEvent* event)
{
    RemoveListeners();
    // ShowIdiograph is held in the member while the window is open and written back here, before
    // the base class handles the close.
    SavePrefsOrReport(this, [this] { session_.Prefs().SetBool(u"show_idiograph"_s, ShowIdiograph); });
    TfrmDockable::closeEvent(event);
}

// ---- own status, selection, docking, skin ----

void TfrmRosterWindow::ShowOwnStatus(const QString& show)
{
    // Any value outside this table ends at picture 1, including "online" and an empty show. For
    // example "away" gives 2, while an unknown word gives 1.
    static const std::pair<QString, int> images[]
        = { { u"chat"_s, 4 }, { u"away"_s, 2 }, { u"xa"_s, 6 }, { u"dnd"_s, 3 }, { u"offline"_s, 0 } };
    for (const auto& [name, image] : images) {
        if (show == name) {
            SetStatusImage(image);
            return;
        }
    }
    SetStatusImage(1);
}

// Besides returning the kind, this resets CurrentJid and CurrentGroup, and at most one of them is
// filled afterwards. Commands that read those members depend on the latest call. A row past the
// end, an empty-group row, or a contact row whose item is gone returns 0 with both left empty.
int TfrmRosterWindow::GetSelectionKind(int row)
{
    CurrentJid.clear();
    CurrentGroup.clear();
    if (row < 0) {
        const QModelIndexList selected = LvUsers->selectionModel()->selectedRows();
        if (selected.isEmpty())
            return 0;
        row = selected.first().row();
    }
    if (row >= model_->Count())
        return 0;
    const TRosterRow& r = model_->Row(row);
    switch (r.Kind) {
    case TRosterRowKind::EmptyGroup:
        return 0;
    case TRosterRowKind::Contact:
        if (!model_->ItemOf(row))
            return 0;
        CurrentJid = r.Jid;
        return 1;
    case TRosterRowKind::Group:
        break;
    }
    CurrentGroup = r.Text;
    return 2;
}

// Looks the contact up at each call instead of keeping a pointer, so a contact that has left the
// roster gives nullptr rather than a stale item.
TJabberRosterItem* TfrmRosterWindow::CurrentItem() const
{
    return CurrentJid.isEmpty() ? nullptr : session_.Roster().Find(CurrentJid);
}

// Starts by re-reading the selected row, which also overwrites CurrentJid and CurrentGroup. With
// nothing usable selected, or an offline contact when onlineOnly is set, the list is empty.
QStringList TfrmRosterWindow::GetSelectedContacts(bool onlineOnly)
{
    QStringList jids;
    switch (GetSelectionKind()) {
    case 1:
        if (const TJabberRosterItem* item = CurrentItem(); item && (!onlineOnly || item->IsOnline()))
            jids.append(item->jid->BareJid());
        break;
    case 2:
        for (const TJabberRosterItem* item : session_.Roster().GetGroupItems(CurrentGroup, onlineOnly))
            jids.append(item->jid->BareJid());
        break;
    default:
        break;
    }
    return jids;
}

void TfrmRosterWindow::DockToMainWindow()
{
    if (DockIntoPage(u"pagRoster"_s))
        show();
}

// Replaces just the expanded and collapsed group pictures. The image list is shared with the main
// window, so the new pictures show wherever else those two are drawn. Without an image list or a
// RosterWindow folder the present pictures stay.
void TfrmRosterWindow::LoadSkin(const QString& skinFolder)
{
    const QString folder = ResolveNoCase(WithSlash(skinFolder), u"RosterWindow"_s);
    if (!images_ || !QDir(folder).exists())
        return;
    const QString base = WithSlash(folder);
    LoadImageListStrip(
        *images_, ResolveNoCase(base, u"ContentRelatorSub.bmp"_s), nullptr, 1, kImageGroupExpanded);
    LoadImageListStrip(
        *images_, ResolveNoCase(base, u"ContentRelatorAdd.bmp"_s), nullptr, 1, kImageGroupCollapsed);
    LvUsers->viewport()->update();
}

// On a preference change ApplyPrefs runs first, so the model's settings are already the new ones
// when the rows are rebuilt here. The list ends scrolled to the top.
void TfrmRosterWindow::RebuildList()
{
    InRosterUpdate = true;
    const TPrefController& prefs = session_.Prefs();
    QPalette palette = LvUsers->palette();
    palette.setColor(QPalette::Base, ColorFromValue(prefs.GetInt(u"roster_bg"_s)));
    LvUsers->setPalette(palette);
    model_->RebuildList();
    InRosterUpdate = false;
    LvUsers->scrollToTop();
}

// Copies the preferences into the window, model and delegate; it rebuilds no rows, which is why
// SessionCallback follows it with RebuildList.
void TfrmRosterWindow::ApplyPrefs()
{
    TPrefController& prefs = session_.Prefs();
    InlineStatus = prefs.GetBool(u"inline_status"_s);
    TransportGroup = prefs.GetString(u"roster_transport_grp"_s);
    model_->Settings.InlineStatus = InlineStatus;
    model_->Settings.TransportGroup = TransportGroup;
    model_->Settings.ShowIdiograph = ShowIdiograph;
    model_->Settings.OnlyOnline = prefs.GetBool(u"roster_only_online"_s);
    QFont font = LvUsers->font();
    const QString family = prefs.GetString(u"roster_font_name"_s);
    // An empty family or a size of 0 or less keeps the list's own value. The resulting font goes
    // to the delegate, which draws the rows, not to the view.
    if (!family.isEmpty())
        font.setFamily(family);
    if (const int size = prefs.GetInt(u"roster_font_size"_s); size > 0)
        font.setPointSize(size);
    delegate_->Font = font;
    QPalette palette = LvUsers->palette();
    palette.setColor(QPalette::WindowText, ColorFromValue(prefs.GetInt(u"roster_font_color"_s)));
    LvUsers->setPalette(palette);
    if (prefs.GetInt(u"roster_filter"_s) == 0)
        SavePrefsOrReport(this, [&] { prefs.SetInt(u"roster_filter"_s, 1); });
}

// ---- listeners ----

void TfrmRosterWindow::SessionCallback(const QString& event, TXMLTag* tag)
{
    if (event == EventSessionDisconnected || event == EventSessionStreamReconnected) {
        // A roster that never finished arriving leaves no update suspended.
        if (InRosterUpdate) {
            // EndUpdate balances the BeginUpdate made at EventRosterStart, for which no
            // EventRosterEnd will come on this connection.
            InRosterUpdate = false;
            model_->EndUpdate();
        }
        if (RenameMode != RenameNone) {
            // The mode is reset before the editor is hidden, because hiding a focused editor can
            // emit editingFinished; edtInputQueryWExit then already finds RenameNone.
            RenameMode = RenameNone;
            edtInputQueryW->hide();
        }
        // The rows and the remembered selection go together, so no command can act on a contact of
        // the ended session.
        model_->Clear();
        CurrentJid.clear();
        CurrentGroup.clear();
        ShowOwnStatus(u"offline"_s);
        Services().CloseSnapshotSection();
    } else if (event == EventSessionConnected) {
        ShowOwnStatus(u"online"_s);
        Services().CreateSnapshotSection();
    } else if (event == EventSessionPresence) {
        ShowOwnStatus(session_.OwnPresence().Show());
    } else if (event == EventSessionPrefs) {
        ApplyPrefs();
        RebuildList();
    } else if (event == EventSessionBlock || event == EventSessionUnblock) {
        if (tag)
            model_->RefreshItem(tag->GetAttr(u"jid"_s));
    } else if (event == EventRosterEnd) {
        if (LvUsers->isHidden())
            LvUsers->show();
    }
}

void TfrmRosterWindow::RosterCallback(const QString& event, TXMLTag*, TJabberRosterItem* item)
{
    TJabberRoster& roster = session_.Roster();
    if (event == EventRosterStart) {
        // A second start before the end opens no second update, so the single EndUpdate in
        // RosterEnd or on disconnect is enough.
        if (!InRosterUpdate)
            model_->BeginUpdate();
        InRosterUpdate = true;
    } else if (event == EventRosterItem) {
        if (!item || !item->jid)
            return;
        // The item's own JID: a full one for an item kept under it.
        const QString jid = item->jid->FullJid();
        // Refreshes only when the roster still holds this very object under the JID; an item that
        // was replaced or taken out does not touch the row.
        if (roster.Find(jid) == item)
            model_->RefreshItem(jid);
        // vCards are requested only for items pushed after the roster has fully arrived, so the
        // first load does not send one request per contact. Items already loaded or being removed
        // are skipped.
        if (roster.Received() && !InRosterUpdate && !item->vcard_loaded && item->subscription != u"remove"_s)
            RequestVCard(*item);
    } else if (event == EventRosterPrivacy || event == EventRosterRenderItem) {
        if (item && item->jid)
            model_->RefreshItem(item->jid->FullJid());
    } else if (event == EventRosterRepaint) {
        // The counts must be dropped before the repaint, or the old numbers would be painted
        // again.
        model_->ForgetCounts();
        LvUsers->viewport()->update();
    } else if (event == EventRosterEnd) {
        RosterEnd();
    }
}

void TfrmRosterWindow::RosterEnd()
{
    TJabberRoster& roster = session_.Roster();
    // Added before AddGroupRows, so that the default group is known to the roster when the group
    // rows are made.
    roster.AddGroup(DefaultGroupName(session_));
    // Normally EventRosterStart has already suspended the model and this only finishes that
    // update. If the end comes without a start, a pair is opened here, so that the EndUpdate below
    // always has its BeginUpdate.
    const bool suspended = InRosterUpdate;
    if (!suspended)
        model_->BeginUpdate();
    model_->AddGroupRows();
    InRosterUpdate = false;
    // Called directly to show the list, which FormCreate left hidden.
    SessionCallback(EventRosterEnd, nullptr);
    // Sorting happens inside the update, so the view gets the finished order in one step.
    model_->Sort();
    model_->EndUpdate();
    if (!session_.Prefs().GetBool(u"roster_collapsed"_s))
        model_->ExpandAll();
    Services().WriteRosterSnapshot();
    LvUsers->scrollToTop();
    Services().RosterArrived();
    // The sound-card check runs once the roster's handling is over, after the first login
    // only: a missing sound card is told once, not at every login.
    if (soundCardChecked_)
        return;
    soundCardChecked_ = true;
    // The zero timer runs the check from the event loop after this handler returns. With the
    // window as context, it is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (!Services().HasSoundCard())
            Services().ShowNoSoundCardMessage();
    });
}

// Errors and events without a tag are ignored. The bare JID is tried first, so a contact stored
// that way is refreshed whichever resource sent the presence.
void TfrmRosterWindow::PresenceCallback(const QString& event, TXMLTag* tag, TJabberPres*)
{
    if (event == EventPresenceError || !tag)
        return;
    const TJabberID from(tag->GetAttr(u"from"_s));
    const TJabberRoster& roster = session_.Roster();
    const QString bare = from.BareJid();
    if (roster.Find(bare)) {
        model_->RefreshPresence(bare);
        return;
    }
    // An item known only by its full JID (a transport's, or one kept with its resource): its
    // rows follow the presence only where the roster also holds the "/registered" item, or for
    // a user's presence that is not going offline.
    const QString full = from.FullJid();
    if (!roster.Find(full))
        return;
    // Example: "ann@host/home", kept with its resource and without a "/registered" item, only gets
    // a repaint when going offline but a RefreshPresence when coming online. For "gate/registered"
    // the item looked up is the sender itself, so its row is refreshed in both cases.
    if (!roster.Find(bare + u"/registered"_s) && (event == EventPresenceOffline || from.User().isEmpty())) {
        // Pictures and counts are still those of the moment they are painted.
        model_->ForgetCounts();
        LvUsers->viewport()->update();
        return;
    }
    model_->RefreshPresence(full);
}

// The answer arrives later, so the callback captures the session alone, not the window or the
// item, either of which may be gone by then. The contact is found again from the reply's "from"
// address. The session must still exist when the callback runs.
void TfrmRosterWindow::RequestVCard(const TJabberRosterItem& item)
{
    TJabberIQ* iq = TJabberIQ::Create(
        session_, roster_request_timeout,
        [session = &session_](const QString& event, TXMLTag* tag) {
            // A failed or timed-out request changes nothing; the next push asks again.
            if (event != EventXml || !tag || !session->Active() || tag->GetAttr(u"type"_s) == u"error"_s)
                return;
            TXMLVCard card;
            card.Parse(*tag);
            session->Roster().ApplyContactVCard(TJabberID(tag->GetAttr(u"from"_s)), card);
        },
        session_.NewID());
    iq->Namespace = XmlnsVCard;
    iq->Type = u"get"_s;
    iq->To = item.jid->BareJid();
    TXMLTag* query = iq->Query();
    query->SetName(u"vCard"_s);
    // Each field is an empty child naming a value wanted in the reply.
    for (const char* field : kVCardFields)
        query->AddChild(QString::fromLatin1(field));
    iq->Send();
}

// Without a session UI nothing happens, and the sound is left out too.
void TfrmRosterWindow::Toast(const QString& text, bool sound) const
{
    TSessionUi* ui = session_.Context().Ui;
    if (!ui)
        return;
    ui->ShowRiser(text);
    if (sound)
        ui->PlayNotifySound(1);
}

} // namespace rilo
