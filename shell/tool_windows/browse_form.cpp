/*
 * Implements a browser window for Jabber entities: the user gives an address, and the window lists
 * the children that the entity reports. Browse takes the answer from a cache shared by the windows
 * or sends a request, and both ways end in HandleReply, which fills items_ and the information
 * panel. The model only borrows items_ and the icon strips, so the form must tell it about each
 * change of the list. One request is tracked at a time, and ClearView drops it. New addresses go
 * through AddHistory after Browse, while back and forward only move the position in the history.
 */
#include "shell/tool_windows/browse_form.h"

#include "core/jabber_id.h"
#include "core/jabber_iq.h"
#include "core/jabber_session.h"
#include "core/session_context.h"
#include "core/xml_tag.h"
#include "platform/system_text.h"
#include "shell/tool_windows/browse_frames.h"
#include "ui/qe_utils.h"
#include "ui/riser_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

const QString NsBrowse = u"jabber:iq:browse"_s;
const QString NsRegister = u"jabber:iq:register"_s;
const QString NsSearch = u"jabber:iq:search"_s;
const QString NsConference = u"jabber:iq:conference"_s;
const QString NsMuc = u"http://jabber.org/protocol/muc"_s;
const QString NsGroupChat = u"gc-1.0"_s;
const QString NsVersion = u"jabber:iq:version"_s;
const QString NsTime = u"jabber:iq:time"_s;
const QString NsLast = u"jabber:iq:last"_s;

constexpr int browse_request_timeout = 30;
// The drop-down lists this many of the newest addresses; history_ itself may be longer.
constexpr int history_shown = 11;
constexpr int column_width = 150;

// Shared by every browser window: the column the items were last sorted by and the order.
int g_sortColumn = -1;
bool g_sortDescending = false;

bool IsConferenceNamespace(const QString& ns)
{
    return ns == NsConference || ns == NsMuc || ns == NsGroupChat;
}

// A reply may name the category in an attribute or by the element itself: an element "item" with
// category "user" gives "user", and an element "service" without the attribute gives "service".
QString CategoryOf(const TXMLTag& tag)
{
    const QString category = tag.GetAttr(u"category"_s);
    return category.isEmpty() ? tag.GetName() : category;
}

QStringList NamespacesOf(const TXMLTag& tag)
{
    QStringList namespaces;
    for (const TXMLTag* ns : tag.ChildTagsNamed(u"ns"_s))
        namespaces.append(ns->Text());
    return namespaces;
}

// The strip holds square cells side by side, so its height is also the cell width: index 2 in a
// strip 16 pixels high copies the columns 32 to 47. A missing strip or a negative index gives a
// null pixmap, which draws nothing.
QPixmap Cell(const QPixmap* strip, int index)
{
    if (!strip || strip->isNull() || index < 0)
        return QPixmap();
    const int size = strip->height();
    return strip->copy(index * size, 0, size, size);
}

// Compares the stored fields, not the displayed text: an item without a name sorts as an empty
// string in column 0, although the list shows its JID there.
QString SortKey(const TBrowseItem& item, int column)
{
    switch (column) {
    case 0:
        return item.Name.toLower();
    case 1:
        return item.JID.toLower();
    default:
        return item.Type.toLower();
    }
}

// An address as the cache and the reply check compare it: letter case ignored.
QString AddressKey(const QString& jid)
{
    return Trim(jid).toLower();
}

} // namespace

// ---- categories ----

int BrowseCategoryImage(const QString& category)
{
    // The numbers are cell positions in both icon strips, so the small and the large picture must
    // keep the same order. An unknown category gets browse_image_other.
    static const QHash<QString, int> images = { { u"user"_s, browse_image_user },
        { u"conference"_s, browse_image_conference }, { u"render"_s, 2 }, { u"keyword"_s, 3 },
        { u"service"_s, 5 }, { u"headline"_s, 6 }, { u"application"_s, 7 } };
    return images.value(category, browse_image_other);
}

QString BrowseCategoryCaption(const QString& category)
{
    static const QHash<QString, QString> captions
        = { { u"user"_s, u"用户"_s }, { u"conference"_s, u"会议"_s }, { u"render"_s, u"Rendering Svc."_s },
              { u"keyword"_s, u"Keyword Lookup"_s }, { u"service"_s, u"服务"_s },
              { u"headline"_s, u"Headline Svc."_s }, { u"application"_s, u"应用"_s } };
    return captions.value(category, u"Jabber 对象"_s);
}

// ---- the cache ----

TBrowseCache& TBrowseCache::Instance()
{
    static TBrowseCache cache;
    return cache;
}

// The result belongs to the cache and is freed when Store replaces the entry, so a caller that
// works on it for longer needs its own copy.
const TXMLTag* TBrowseCache::Find(const QString& jid) const
{
    const auto found = replies_.find(AddressKey(jid));
    return found == replies_.end() ? nullptr : found->second.get();
}

void TBrowseCache::Store(const QString& jid, const TXMLTag& reply)
{
    // The caller keeps its tag, so a copy is stored. A later reply for the same address, in
    // whatever letter case, replaces the earlier one.
    replies_[AddressKey(jid)] = TXMLTag::CreateCopy(reply);
}

// ---- the list's model ----

TBrowseModel::TBrowseModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

// The vector is borrowed, not copied, and must live as long as the model uses it. The row count is
// capped at the vector's size, so 5 asked for with 3 items gives 3 rows, and a null vector gives
// none.
void TBrowseModel::SetItems(const std::vector<std::unique_ptr<TBrowseItem>>* items, int count)
{
    beginResetModel();
    items_ = items;
    count_ = items ? std::min<int>(count, static_cast<int>(items->size())) : 0;
    endResetModel();
}

void TBrowseModel::SetImages(const QPixmap* small, const QPixmap* large)
{
    small_ = small;
    large_ = large;
}

void TBrowseModel::SetLargeIcons(bool large)
{
    if (large_icons_ == large)
        return;
    // Only the picture in the first column depends on this flag, so only that is announced. An
    // empty list is skipped because there is no last row to build an index for.
    large_icons_ = large;
    if (count_ > 0)
        emit dataChanged(index(0, 0), index(count_ - 1, 0), { Qt::DecorationRole });
}

// Sorting adds and removes no rows, so telling the views to read every cell again is enough and a
// full reset is avoided.
void TBrowseModel::Reordered()
{
    if (count_ > 0)
        emit dataChanged(index(0, 0), index(count_ - 1, columnCount() - 1));
}

int TBrowseModel::rowCount(const QModelIndex& parent) const
{
    // The items form a flat table: a valid parent is a cell, and cells have no children. A tree
    // view would otherwise look for nested rows.
    return parent.isValid() ? 0 : count_;
}

int TBrowseModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TBrowseModel::data(const QModelIndex& index, int role) const
{
    if (!items_ || !index.isValid() || index.row() >= count_)
        return {};
    const TBrowseItem& item = *(*items_)[static_cast<size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0:
            // An item without a name shows its address here, so that the row can still be
            // recognised in the icon styles, which show only this column.
            return item.Name.isEmpty() ? item.JID : item.Name;
        case 1:
            return item.JID;
        default:
            return item.Type;
        }
    }
    if (role == Qt::DecorationRole && index.column() == 0)
        return Cell(large_icons_ ? large_ : small_, item.ImageIndex);
    return {};
}

QVariant TBrowseModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QString captions[] = { u"Name"_s, u"Jabber ID"_s, u"Type"_s };
    return section >= 0 && section < 3 ? captions[section] : QVariant();
}

// ---- the list view ----

TBrowseListView::TBrowseListView(TBrowseModel& model, QWidget* parent)
    : QStackedWidget(parent)
    , Report(new QTreeView(this))
    , Icons(new QListView(this))
    , model_(model)
{
    setObjectName(u"vwBrowse"_s);
    Report->setRootIsDecorated(false);
    Report->setModel(&model);
    Report->setSelectionMode(QAbstractItemView::SingleSelection);
    Report->setSelectionBehavior(QAbstractItemView::SelectRows);
    Report->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Report->header()->setSectionsClickable(true);
    Report->header()->setStretchLastSection(false);
    for (int column = 0; column < 3; ++column)
        Report->setColumnWidth(column, column_width);
    Icons->setModel(&model);
    // Both views share one selection model, so the selection is not lost when the style changes.
    // This must follow setModel, which installs a new selection model on the view.
    Icons->setSelectionModel(Report->selectionModel());
    Icons->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Icons->setResizeMode(QListView::Adjust);
    for (QAbstractItemView* view :
        { static_cast<QAbstractItemView*>(Report), static_cast<QAbstractItemView*>(Icons) }) {
        view->setMouseTracking(true);
        view->setAttribute(Qt::WA_Hover);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
    }
    addWidget(Icons);
    addWidget(Report);
    SetViewStyle(vsIcon);
}

void TBrowseListView::SetViewStyle(int style)
{
    // The style may come from the stored preferences and can be any number: one below vsIcon
    // becomes vsIcon, one above vsReport becomes vsReport.
    style_ = std::clamp(style, static_cast<int>(vsIcon), static_cast<int>(vsReport));
    model_.SetLargeIcons(style_ == vsIcon);
    if (style_ == vsReport) {
        setCurrentWidget(Report);
        return;
    }
    // Qt leaves properties that were set explicitly alone when the view mode changes, so each one
    // is set again for every style. Small icons and the list both use ListMode and differ in their
    // flow: rows filled from left to right, or columns filled from top to bottom. The empty grid
    // size turns the fixed grid off.
    Icons->setViewMode(style_ == vsIcon ? QListView::IconMode : QListView::ListMode);
    Icons->setFlow(
        style_ == vsSmallIcon || style_ == vsIcon ? QListView::LeftToRight : QListView::TopToBottom);
    Icons->setWrapping(true);
    Icons->setIconSize(style_ == vsIcon ? QSize(32, 32) : QSize(16, 16));
    Icons->setGridSize(style_ == vsIcon ? QSize(96, 64) : QSize());
    setCurrentWidget(Icons);
}

// Counts a row only when all its columns are selected, which is how selectedRows works; -1 means
// no such row.
int TBrowseListView::SelectedRow() const
{
    const QModelIndexList rows = Report->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TBrowseListView::SelectRow(int row)
{
    // The Rows flag extends the selection to all columns, without which SelectedRow would not
    // report the row.
    Report->selectionModel()->select(
        model_.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// ---- the form ----

TfrmBrowse::TfrmBrowse(TSessionContext& context, TShellWindowServices* windows, TBrowseServices* services)
    : TfrmDockable(context, windows)
    , btnBack(new QToolButton(this))
    , btnFwd(new QToolButton(this))
    , btnHome(new QToolButton(this))
    , btnView(new QToolButton(this))
    , btnBookmark(new QToolButton(this))
    , mnuBack(new QMenu(this))
    , mnuView(new QMenu(this))
    , lblAddress(new QLabel(u"Jabber 地址:"_s, this))
    , cboJID(new QComboBox(this))
    , btnGo(new QToolButton(this))
    , btnRefresh(new QToolButton(this))
    , btnClose(new QToolButton(this))
    , imgPicture(new QLabel(this))
    , imgIcon(new QLabel(this))
    , lblHeader(new QLabel(this))
    , lblTitle(new QLabel(this))
    , frameActions(new TframeObjectActions(this))
    , frameNamespaces(new TframeListbox(u"支持的命名空间:"_s, this))
    , model(new TBrowseModel(this))
    , vwBrowse(new TBrowseListView(*model, this))
    , StatusBar(new QStatusBar(this))
    , lblCount(new QLabel(this))
    , popBrowse(new QMenu(this))
    , context_(context)
    , services_(services)
{
    setObjectName(u"frmBrowse"_s);
    setWindowTitle(u"Vexa 浏览器"_s);
    resize(427, 428);
    smallImages_ = QPixmap(u":/pictures/browse/categories16.png"_s);
    largeImages_ = QPixmap(u":/pictures/browse/categories32.png"_s);
    // The model keeps the addresses of these two members, not copies, so they must stay in place
    // while it draws.
    model->SetImages(&smallImages_, &largeImages_);

    // Must come before the splitter is placed: it installs the form's vertical layout, which is
    // fetched again below through layout().
    BuildToolBar();
    BuildPopup();

    // The information panel on the left.
    auto* pnlInfo = new QWidget(this);
    pnlInfo->setObjectName(u"pnlInfo"_s);
    auto* info = new QVBoxLayout(pnlInfo);
    info->setContentsMargins(4, 4, 4, 4);
    imgPicture->setObjectName(u"imgPicture"_s);
    imgPicture->setPixmap(QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));
    imgIcon->setObjectName(u"imgIcon"_s);
    lblHeader->setObjectName(u"lblHeader"_s);
    QFont bold = lblHeader->font();
    bold.setBold(true);
    lblHeader->setFont(bold);
    lblTitle->setObjectName(u"lblTitle"_s);
    lblTitle->setWordWrap(true);
    // The entity's name and category come from the network: shown as they are, never as markup.
    lblHeader->setTextFormat(Qt::PlainText);
    lblTitle->setTextFormat(Qt::PlainText);
    auto* header = new QHBoxLayout;
    header->addWidget(imgPicture);
    header->addWidget(imgIcon);
    header->addWidget(lblHeader, 1);
    info->addLayout(header);
    info->addWidget(lblTitle);
    info->addSpacing(6);
    info->addWidget(frameActions);
    info->addSpacing(6);
    info->addWidget(frameNamespaces, 1);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(pnlInfo);
    splitter->addWidget(vwBrowse);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({ 150, 277 });

    lblCount->setObjectName(u"lblCount"_s);
    StatusBar->setObjectName(u"StatusBar"_s);
    StatusBar->addWidget(lblCount);
    StatusBar->setSizeGripEnabled(false);

    auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
    layout->addWidget(splitter, 1);
    layout->addWidget(StatusBar);

    // A single click already browses to the item, in either view; there is no separate step to
    // open it.
    connect(vwBrowse->Report, &QAbstractItemView::clicked, this,
        [this](const QModelIndex& i) { vwBrowseClick(i.row()); });
    connect(vwBrowse->Icons, &QAbstractItemView::clicked, this,
        [this](const QModelIndex& i) { vwBrowseClick(i.row()); });
    connect(vwBrowse->Report->header(), &QHeaderView::sectionClicked, this,
        [this](int c) { vwBrowseColumnClick(c); });
    connect(vwBrowse->Report->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { vwBrowseSelectItem(vwBrowse->SelectedRow()); });
    for (QAbstractItemView* view : { static_cast<QAbstractItemView*>(vwBrowse->Report),
             static_cast<QAbstractItemView*>(vwBrowse->Icons) }) {
        // For scroll areas Qt reports this position relative to the viewport, so it is mapped
        // through the viewport and not through the view, whose header would shift the menu.
        connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& at) { popBrowse->popup(view->viewport()->mapToGlobal(at)); });
    }

    const TPrefController* prefs = SessionPrefs();
    vwBrowse->SetViewStyle(prefs ? prefs->GetInt(u"browse_view"_s) : 0);
    // Disables the menu entries that depend on an item until a row is selected. It needs the
    // actions made by BuildPopup, so it cannot run earlier.
    vwBrowseSelectItem(-1);
    ClearView();
}

TfrmBrowse::~TfrmBrowse()
{
    // No window is left to show the answer, so a request still under way is dropped.
    FreePending();
}

void TfrmBrowse::BuildToolBar()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto button
        = [this](QToolButton* b, const QString& name, const QString& hint, QStyle::StandardPixmap icon) {
              b->setObjectName(name);
              b->setToolTip(hint);
              b->setIcon(QApplication::style()->standardIcon(icon));
              b->setAutoRaise(true);
          };

    // The first band: the buttons.
    auto* band1 = new QHBoxLayout;
    band1->setContentsMargins(2, 2, 2, 2);
    button(btnBack, u"btnBack"_s, u"后退"_s, QStyle::SP_ArrowBack);
    mnuBack->setObjectName(u"mnuBack"_s);
    btnBack->setMenu(mnuBack);
    btnBack->setPopupMode(QToolButton::MenuButtonPopup);
    button(btnFwd, u"btnFwd"_s, u"前进"_s, QStyle::SP_ArrowForward);
    button(btnHome, u"btnHome"_s, u"主服务"_s, QStyle::SP_DirHomeIcon);
    button(btnView, u"btnView"_s, u"改变视图"_s, QStyle::SP_FileDialogDetailedView);
    mnuView->setObjectName(u"mnuView"_s);
    mnuViewReport
        = mnuView->addAction(u"详细资料"_s, this, [this] { SetViewStyle(TBrowseListView::vsReport); });
    mnuViewLarge = mnuView->addAction(u"大图标"_s, this, [this] { SetViewStyle(TBrowseListView::vsIcon); });
    mnuViewSmall
        = mnuView->addAction(u"小图标"_s, this, [this] { SetViewStyle(TBrowseListView::vsSmallIcon); });
    mnuViewList = mnuView->addAction(u"列表"_s, this, [this] { SetViewStyle(TBrowseListView::vsList); });
    btnView->setMenu(mnuView);
    btnView->setPopupMode(QToolButton::InstantPopup);
    button(btnBookmark, u"btnBookmark"_s, u"加到书签"_s, QStyle::SP_DialogSaveButton);
    for (QToolButton* b : { btnBack, btnFwd, btnHome, btnView, btnBookmark })
        band1->addWidget(b);
    band1->addStretch(1);
    btnClose->setObjectName(u"btnClose"_s);
    btnClose->setText(u"X"_s);
    btnClose->setAutoRaise(true);
    band1->addWidget(btnClose);
    layout->addLayout(band1);

    // The second band: the address bar; the combo takes the width the others leave.
    auto* band2 = new QHBoxLayout;
    band2->setContentsMargins(4, 0, 2, 2);
    lblAddress->setObjectName(u"lblAddress"_s);
    cboJID->setObjectName(u"cboJID"_s);
    cboJID->setEditable(true);
    // Keeps the combo from adding typed text by itself on Return; its entries come from AddHistory
    // alone, which also limits their number.
    cboJID->setInsertPolicy(QComboBox::NoInsert);
    btnGo->setObjectName(u"btnGo"_s);
    btnGo->setText(u"转到"_s);
    btnGo->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button(btnRefresh, u"btnRefresh"_s, u"Re-Browse this object"_s, QStyle::SP_BrowserReload);
    band2->addWidget(lblAddress);
    band2->addWidget(cboJID, 1);
    band2->addWidget(btnGo);
    band2->addWidget(btnRefresh);
    layout->addLayout(band2);

    btnBack->setEnabled(false);
    btnFwd->setEnabled(false);
    connect(btnBack, &QToolButton::clicked, this, [this] { btnBackClick(); });
    connect(btnFwd, &QToolButton::clicked, this, [this] { btnFwdClick(); });
    connect(btnHome, &QToolButton::clicked, this, [this] { btnHomeClick(); });
    connect(btnGo, &QToolButton::clicked, this, [this] { btnGoClick(); });
    connect(btnRefresh, &QToolButton::clicked, this, [this] { btnRefreshClick(); });
    connect(btnClose, &QToolButton::clicked, this, [this] { close(); });
    connect(cboJID->lineEdit(), &QLineEdit::returnPressed, this, [this] { btnGoClick(); });
}

void TfrmBrowse::BuildPopup()
{
    popBrowse->setObjectName(u"popBrowse"_s);
    mnuBrowse = popBrowse->addAction(u"浏览"_s, this, [this] { vwBrowseClick(vwBrowse->SelectedRow()); });
    mnuBrowseNewWindow
        = popBrowse->addAction(u"Browse in New Window"_s, this, [this] { mnuBrowseNewWindowClick(); });
    mnuBrowseNewWindow->setVisible(false);
    mnuBookmark = popBrowse->addAction(u"加到书签"_s);
    popBrowse->addSeparator();
    mnuProfile = popBrowse->addAction(u"属性"_s, this, [this] { mnuProfileClick(); });
    mnuVersion = popBrowse->addAction(u"版本号"_s, this, [this] { mnuVersionClick(); });
    mnuTime = popBrowse->addAction(u"时间"_s, this, [this] { mnuTimeClick(); });
    mnuLast = popBrowse->addAction(u"最后活动时间"_s, this, [this] { mnuLastClick(); });
    mnuSearch = popBrowse->addAction(u"查找"_s);
    mnuRegister = popBrowse->addAction(u"注册"_s);
    mnuConference = popBrowse->addAction(u"加入会议"_s);
}

TJabberSession* TfrmBrowse::Session() const
{
    return context_.ActiveSession;
}

// pending_ may point to a request that is already gone. The watch taken in Browse tells whether it
// still exists, so use this method and not the bare pointer.
TJabberIQ* TfrmBrowse::PendingRequest() const
{
    return pendingLife_.Alive() ? pending_ : nullptr;
}

void TfrmBrowse::FreePending()
{
    // Fetched before the watch is reset, because the lookup needs it. The members are cleared
    // before Free, so that anything called from there finds no request to free a second time.
    TJabberIQ* iq = PendingRequest();
    pending_ = nullptr;
    pendingLife_ = {};
    if (iq)
        iq->Free();
}

void TfrmBrowse::ClearView()
{
    // The model still has its old row count after this line, so SetItems must follow at once,
    // before a view asks for a row that is gone.
    items_.clear();
    model->SetItems(&items_, 0);
    frameNamespaces->lstBox->clear();
    frameActions->HideAll();
    FreePending();
}

void TfrmBrowse::Browse(const QString& jid, bool refresh)
{
    // Checked before ClearView, so a mistyped address leaves the present list, browsedJid_ and a
    // running request as they were.
    if (!IsValidJid(jid)) {
        ShowRiserPlain(this, u"您所输入的RILO ID是不正确的."_s, 22);
        return;
    }
    ClearView();
    // Set before the cached and the live path part, since HandleReply checks a reply against it
    // and stores the reply under it.
    browsedJid_ = jid;
    // A refresh skips only the lookup. Its reply is still stored, so it renews the cached entry
    // for later visits.
    if (!refresh) {
        if (const TXMLTag* cached = TBrowseCache::Instance().Find(jid)) {
            // Handled on a copy: the handling may outlive a later store under the same address.
            std::unique_ptr<TXMLTag> copy = TXMLTag::CreateCopy(*cached);
            HandleReply(u"xml"_s, copy.get(), true);
            return;
        }
    }
    // Offline there is no one to ask: the view stays empty, as after a time-out.
    TJabberSession* session = Session();
    if (!session || !session->Active())
        return;
    // The callback holds a bare pointer to the form, so it also carries this watch and does
    // nothing once the form is gone.
    const TLifeToken::TWatch alive = life_.Watch();
    TJabberIQ* iq = TJabberIQ::Create(
        *session, browse_request_timeout,
        [this, alive](const QString& event, TXMLTag* tag) {
            if (alive)
                HandleReply(event, tag, false);
        },
        session->NewID());
    iq->Namespace = NsBrowse;
    iq->Type = u"get"_s;
    iq->To = jid;
    // Recorded before Send: a callback that ran during Send would clear both members, and setting
    // them afterwards would bring back a finished request.
    pending_ = iq;
    pendingLife_ = iq->Watch();
    iq->Send();
}

// Takes a live answer or a copy from the cache. Any event other than "xml", a missing tag or a
// reply from another address adds no items, and the view is then set to the empty list.
void TfrmBrowse::HandleReply(const QString& event, TXMLTag* tag, bool cached)
{
    // Forgotten but not freed, because a live reply arrives from inside the request's own
    // callback.
    pending_ = nullptr;
    pendingLife_ = {};
    // Only the address asked answers for itself; anything else is neither shown nor kept.
    const bool fromAsked = cached || (tag && IsFromAsked(*tag));
    // The first child of the reply is the entity itself. Its children are the items, except for
    // the "ns" elements, which name the entity's own namespaces and are read by ShowEntity.
    TXMLTag* entity = tag ? tag->ChildTags().GetTag(0) : nullptr;
    if (event == u"xml"_s && tag && fromAsked) {
        if (tag->GetAttr(u"type"_s) == u"error"_s || !entity) {
            lblTitle->setText(u"浏览这个Jabber Object时出错!"_s);
        } else {
            for (const TXMLTag* child : entity->ChildTags()) {
                if (child->GetName() == u"ns"_s)
                    continue;
                auto item = std::make_unique<TBrowseItem>();
                item->JID = child->GetAttr(u"jid"_s);
                item->Name = child->GetAttr(u"name"_s);
                item->Type = child->GetAttr(u"type"_s);
                item->ImageIndex = BrowseCategoryImage(CategoryOf(*child));
                item->Namespaces = NamespacesOf(*child);
                items_.push_back(std::move(item));
            }
            // Must follow the loop, because the count in the status bar is taken from items_.
            ShowEntity(*entity);
            // Kept under the address asked, never under what the reply says it is.
            if (!cached)
                TBrowseCache::Instance().Store(browsedJid_, *tag);
        }
    }
    // The rows keep the order of the reply; sorting happens only on a click on a column header.
    model->SetItems(&items_, static_cast<int>(items_.size()));
}

bool TfrmBrowse::IsFromAsked(const TXMLTag& reply) const
{
    const QString asked = AddressKey(browsedJid_);
    const QString from = AddressKey(reply.GetAttr(u"from"_s));
    // A sender that is given must match exactly apart from letter case: for a request to "Srv",
    // "srv" is accepted and "srv/x" is not.
    if (!from.isEmpty())
        return from == asked;
    // The server leaves "from" out when it answers for the own account (and some servers for
    // themselves); such a reply counts only for a request to the own account or server.
    const TJabberSession* session = Session();
    // An empty asked address is turned down first, since it would otherwise equal an account or
    // server name that is still empty.
    return session && !asked.isEmpty()
        && (asked == AddressKey(session->GetBareJid()) || asked == AddressKey(session->GetServer()));
}

void TfrmBrowse::ShowEntity(const TXMLTag& entity)
{
    const QString category = CategoryOf(entity);
    const QString caption = BrowseCategoryCaption(category);
    imgIcon->setPixmap(Cell(&largeImages_, BrowseCategoryImage(category)));
    lblHeader->setText(caption);
    lblTitle->setText(caption + u": "_s + entity.GetAttr(u"name"_s));
    lblCount->setText(QString::number(items_.size()) + u" 对象"_s);
    // ClearView has hidden the action labels, so only those whose namespace the entity lists
    // appear. Any of the three conference namespaces brings up the same label.
    for (const QString& ns : NamespacesOf(entity)) {
        frameNamespaces->lstBox->addItem(ns);
        if (ns == NsRegister)
            frameActions->lblRegister->show();
        else if (ns == NsSearch)
            frameActions->lblSearch->show();
        else if (IsConferenceNamespace(ns))
            frameActions->lblConference->show();
    }
}

void TfrmBrowse::AddHistory(const QString& jid)
{
    // Visiting a new address after going back drops the entries ahead of the current one. With A,
    // B, C and position 1 (B on show), C is removed and D appended, which leaves A, B, D and
    // position 3.
    while (history_.size() > histPos_ + 1)
        history_.removeLast();
    history_.append(jid);
    cboJID->clear();
    // Lists the newest entries only: with 15 addresses the list starts at index 4 and shows 11.
    // The max keeps the start at 0 for a shorter history.
    cboJID->addItems(history_.mid(std::max<qsizetype>(0, history_.size() - history_shown)));
    // Clearing and refilling the combo changes its edit text, so the address is put back last.
    cboJID->setEditText(jid);
    // One past the end means that the newest entry is on show. btnBackClick depends on this when
    // it chooses its step.
    histPos_ = static_cast<int>(history_.size());
    btnBack->setEnabled(true);
}

void TfrmBrowse::btnGoClick()
{
    const QString jid = cboJID->currentText();
    Browse(jid, false);
    AddHistory(jid);
}

void TfrmBrowse::btnRefreshClick()
{
    const QString jid = cboJID->currentText();
    // Browse clears the view only for a valid address; clearing here removes the old content in
    // the other case too.
    ClearView();
    Browse(jid, true);
    AddHistory(jid);
}

void TfrmBrowse::btnHomeClick()
{
    TJabberSession* session = Session();
    cboJID->setEditText(session ? session->GetServer() : QString());
    btnGoClick();
    // Comes after btnGoClick, whose AddHistory enables the back button. The history itself is
    // kept, only the buttons are turned off.
    btnBack->setEnabled(false);
    btnFwd->setEnabled(false);
}

void TfrmBrowse::btnBackClick()
{
    // A position past the end stands for the newest entry, so the first step back has to skip it:
    // with 3 entries 3 becomes 1, the second entry, and the next step gives 0.
    histPos_ -= histPos_ >= history_.size() ? 2 : 1;
    // Happens with a single entry, where 1 becomes -1. There is nothing earlier to show, so the
    // view stays and the position settles on that entry.
    if (histPos_ < 0) {
        histPos_ = 0;
        btnBack->setEnabled(false);
        return;
    }
    btnFwd->setEnabled(true);
    const QString jid = history_.at(histPos_);
    cboJID->setEditText(jid);
    // Moves within the history and so does not call AddHistory, which would cut off the entries
    // ahead and leave nothing to go forward to.
    Browse(jid, false);
    if (histPos_ == 0)
        btnBack->setEnabled(false);
}

void TfrmBrowse::btnFwdClick()
{
    ++histPos_;
    if (histPos_ >= history_.size()) {
        histPos_ = static_cast<int>(history_.size());
        btnFwd->setEnabled(false);
        return;
    }
    btnBack->setEnabled(true);
    const QString jid = history_.at(histPos_);
    cboJID->setEditText(jid);
    Browse(jid, false);
    // The position now rests on the last entry and not past the end: with 3 entries it is 2, so
    // the next step back subtracts 1 and correctly gives the second entry.
    if (histPos_ == history_.size() - 1)
        btnFwd->setEnabled(false);
}

// The item belongs to items_ and is freed by the next ClearView, so do not hold the pointer across
// a call to Browse.
const TBrowseItem* TfrmBrowse::SelectedItem() const
{
    const int row = vwBrowse->SelectedRow();
    return row >= 0 && row < static_cast<int>(items_.size()) ? items_[static_cast<size_t>(row)].get()
                                                             : nullptr;
}

void TfrmBrowse::vwBrowseClick(int row)
{
    if (row < 0 || row >= static_cast<int>(items_.size()))
        return;
    // btnGoClick reads the address from the combo, so it is put there first. This also takes the
    // JID out of the item before ClearView frees it.
    cboJID->setEditText(items_[static_cast<size_t>(row)]->JID);
    btnGoClick();
}

void TfrmBrowse::mnuBrowseNewWindowClick()
{
    const TBrowseItem* item = SelectedItem();
    if (!item)
        return;
    // Must be a copy: Browse takes its address by reference and clears items_, which frees the
    // item, before it has finished with the address.
    const QString jid = item->JID;
    Browse(jid, true);
    AddHistory(jid);
}

void TfrmBrowse::vwBrowseColumnClick(int column)
{
    // A second click on the same column reverses the order; another column starts ascending. The
    // choice is shared by the windows, but only this window's list is sorted now.
    if (column == g_sortColumn) {
        g_sortDescending = !g_sortDescending;
    } else {
        g_sortColumn = column;
        g_sortDescending = false;
    }
    SortItems();
}

void TfrmBrowse::SortItems()
{
    const int column = g_sortColumn;
    const bool descending = g_sortDescending;
    // Stable, so items with equal keys keep their order: sorting by name and then by type leaves
    // the names in order within each type. For descending order the operands are swapped, because
    // negating the comparison would call equal keys smaller than each other, which the sort does
    // not allow.
    std::stable_sort(items_.begin(), items_.end(), [column, descending](const auto& a, const auto& b) {
        const QString left = SortKey(*a, column);
        const QString right = SortKey(*b, column);
        return descending ? right < left : left < right;
    });
    model->Reordered();
}

void TfrmBrowse::vwBrowseSelectItem(int row)
{
    const TBrowseItem* item = row >= 0 && row < static_cast<int>(items_.size())
        ? items_[static_cast<size_t>(row)].get()
        : nullptr;
    // Each query entry is enabled only if the item itself listed the namespace in the browse
    // reply. A row out of range, such as -1, gives no item and disables them all.
    auto lists = [item](const QString& ns) { return item && item->Namespaces.contains(ns); };
    mnuVersion->setEnabled(lists(NsVersion));
    mnuTime->setEnabled(lists(NsTime));
    mnuLast->setEnabled(lists(NsLast));
    mnuSearch->setEnabled(lists(NsSearch));
    mnuRegister->setEnabled(lists(NsRegister));
    // The category counts as well as the namespaces, so an item of category "conference" that
    // lists none still enables the entry.
    mnuConference->setEnabled(item
        && (item->ImageIndex == browse_image_conference || lists(NsConference) || lists(NsMuc)
            || lists(NsGroupChat)));
}

void TfrmBrowse::mnuProfileClick()
{
    if (const TBrowseItem* item = SelectedItem(); item && services_)
        services_->ShowProfile(item->JID);
}

// Shared by the version, time and last-activity entries. It checks the session again because the
// connection can end while the menu is open, and without a selected item or an active session
// nothing is sent.
void TfrmBrowse::SendQuery(const QString& xmlns)
{
    const TBrowseItem* item = SelectedItem();
    if (item && Session() && Session()->Active())
        SendIqGetQuery(*Session(), item->JID, xmlns, nullptr, Windows());
}

void TfrmBrowse::mnuVersionClick()
{
    SendQuery(NsVersion);
}

void TfrmBrowse::mnuTimeClick()
{
    SendQuery(NsTime);
}

void TfrmBrowse::mnuLastClick()
{
    SendQuery(NsLast);
}

void TfrmBrowse::SetViewStyle(int style)
{
    vwBrowse->SetViewStyle(style);
    // Saves the style that the view accepted after clamping, not the argument. The constructor
    // calls the view directly, so opening a window writes no preference.
    if (TPrefController* prefs = SessionPrefs())
        SavePrefsOrReport(this, [&] { prefs->SetInt(u"browse_view"_s, vwBrowse->ViewStyle()); });
}

void TfrmBrowse::closeEvent(QCloseEvent* event)
{
    // Done here as well as in the destructor, because a closed widget can exist for a while and a
    // late reply should not fill it.
    FreePending();
    TfrmDockable::closeEvent(event);
}

TfrmBrowse* ShowBrowseWindow(
    TSessionContext& context, TShellWindowServices* windows, TBrowseServices* services, const QString& jid)
{
    auto* form = CreateDockable<TfrmBrowse>(context, windows, services);
    // The window deletes itself when closed, so the returned pointer must not be used after that.
    form->setAttribute(Qt::WA_DeleteOnClose);
    ShowDockable(*form);
    QString address = jid;
    // An address given by the caller is asked for afresh, while the session's own server, used
    // when none is given, may come from the cache.
    const bool refresh = !jid.isEmpty();
    if (address.isEmpty() && context.ActiveSession)
        address = context.ActiveSession->GetServer();
    form->cboJID->setEditText(address);
    form->Browse(address, refresh);
    form->AddHistory(address);
    return form;
}

} // namespace rilo
