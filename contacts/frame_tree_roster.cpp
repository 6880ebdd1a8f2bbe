/*
 * Shows the session's roster as a tree of check boxes and keeps it in step with single contact
 * changes. InitTree reads the inline status preferences, FillTree rebuilds the tree by passing
 * roster items to RenderContact, and later changes go straight to RenderContact or
 * RemoveContactNodes. The tree widget owns the nodes; contactNodes_, groupNodes_ and offlineNode_
 * hold bare pointers to them, so whoever deletes a node must also drop its entry. Left presses and
 * the space bar arrive through eventFilter and end in SetNodeCheck, whose result
 * GetCheckedContacts reads back as roster items.
 */
#include "contacts/frame_tree_roster.h"

#include "contacts/roster_model.h"
#include "core/jabber_pres.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "text/language_strings.h"
#include "ui/qe_utils.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <functional>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Serves both as the view's indentation and in the hit test of NodeClicked, which must agree on
// it.
constexpr int kIndent = 19;

// These start above Qt::UserRole because SetPicture keeps the picture index in Qt::UserRole
// itself.
enum TNodeRole {
    StateRole = Qt::UserRole + 10,
    KindRole,
    JidRole,
    NameRole,
    StatusRole,
};

// The root's type is 0, which is also what toInt() gives for a node without a KindRole, so a new
// node needs its KindRole before it is looked up by type.
enum TNodeType { RootNodeType = 0, GroupNodeType, OfflineNodeType, ContactNodeType };

// Counts the parents: 0 for the root and the offline node, 1 for a group, 2 for a contact in a
// group, but 1 for a contact under the offline node.
int Level(const QTreeWidgetItem* node)
{
    int level = 0;
    for (const QTreeWidgetItem* p = node->parent(); p; p = p->parent())
        ++level;
    return level;
}

Qt::CheckState CheckOf(int state)
{
    return state == kNodeChecked ? Qt::Checked : state == kNodePartly ? Qt::PartiallyChecked : Qt::Unchecked;
}

// Stores the state twice: StateRole is what NodeState reads, the check state role is what the view
// draws. Changing one without the other would make the display lie about GetCheckedContacts.
void SetState(QTreeWidgetItem* node, int state)
{
    // The frame toggles on the press itself; the view's own toggle of the box would undo it.
    if (node->flags() & Qt::ItemIsUserCheckable)
        node->setFlags(node->flags() & ~Qt::ItemIsUserCheckable);
    node->setData(0, StateRole, state);
    node->setData(0, Qt::CheckStateRole, CheckOf(state));
}

// Visits parents before their children and leaves out the node itself. The child list is walked by
// index, so visit must not add or delete nodes.
void ForEachDescendant(QTreeWidgetItem* node, const std::function<void(QTreeWidgetItem*)>& visit)
{
    for (int i = 0; i < node->childCount(); ++i) {
        visit(node->child(i));
        ForEachDescendant(node->child(i), visit);
    }
}

// A colour preference; the system colours ($80000000 and above) are the window's own.
QColor PrefColor(int value, const QColor& systemColor)
{
    // Values from $80000000 up are negative in a signed int, so the sign alone tells a system
    // colour from a plain one.
    return value < 0 ? systemColor : ColorFromValue(value);
}

// Draws a contact's status after its name in the inline colour.
class TInlineStatusDelegate : public QStyledItemDelegate {
public:
    // The frame is the parent and so the owner, since a view does not take ownership of its
    // delegate.
    explicit TInlineStatusDelegate(TframeTreeRoster& frame)
        : QStyledItemDelegate(&frame)
        , frame_(frame)
    {
    }

    // The node's own text already holds "name (status)". To get two colours, the style draws the
    // row with the bare name and the status is then painted behind it by hand.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString status = index.data(StatusRole).toString();
        if (!frame_.InlineStatus() || index.data(KindRole).toInt() != ContactNodeType || status.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        // Has to follow initStyleOption, which fills in the node's full text.
        item.text = index.data(NameRole).toString();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
        const int nameWidth = item.fontMetrics.horizontalAdvance(item.text);
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->setPen(selected ? option.palette.highlightedText().color() : frame_.InlineColor());
        // The status starts 5 pixels after the name; the extra 200 pixels of width keep a status
        // longer than the text area from being cut there.
        const QRect statusRect(text.left() + nameWidth + 5, text.top(), text.width() + 200, text.height());
        // The style's highlight may not reach under the status, so it is extended from the end of
        // the name: 5 pixels of gap, the status, and 8 more behind it.
        if (selected)
            painter->fillRect(
                QRect(statusRect.left() - 5, text.top(),
                    item.fontMetrics.horizontalAdvance(u"("_s + status + u")"_s) + 13, text.height()),
                option.palette.highlight());
        painter->drawText(statusRect, Qt::AlignLeft | Qt::AlignVCenter, u"("_s + status + u")"_s);
        painter->restore();
    }

private:
    TframeTreeRoster& frame_;
};

// The tree without expand buttons or lines: the group pictures show the folding.
class TRosterTreeView : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override { }
};

} // namespace

// The block list is asked first, so a blocked contact shows no away or dnd picture. A blocked
// "girl" without presence gets 15 + 68 = 83. item.jid is used without a test; RenderContact has
// checked it by then.
int ContactPicture(TJabberSession& session, const TJabberRosterItem& item, const TJabberPres* presence)
{
    int picture = 1;
    if (session.IsDenied(item.jid->BareJid()))
        picture = presence ? 14 : 15;
    else if (!presence)
        picture = 0;
    else if (presence->show == u"away"_s)
        picture = 2;
    else if (presence->show == u"xa"_s)
        picture = 6;
    else if (presence->show == u"dnd"_s)
        picture = 3;
    return item.gender == u"girl"_s ? picture + 68 : picture;
}

TframeTreeRoster::TframeTreeRoster(TJabberSession& session, const TImageList* statusImages, QWidget* parent)
    : QFrame(parent)
    , session_(session)
    , statusImages_(statusImages)
{
    setObjectName(u"frameTreeRoster"_s);
    treeRoster = new TRosterTreeView(this);
    treeRoster->setObjectName(u"treeRoster"_s);
    treeRoster->setHeaderHidden(true);
    treeRoster->setIndentation(kIndent);
    treeRoster->setRootIsDecorated(false);
    treeRoster->setItemsExpandable(true);
    treeRoster->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeRoster->setIconSize(QSize(24, 24));
    treeRoster->setItemDelegate(new TInlineStatusDelegate(*this));
    // Mouse events go to the viewport and key events to the tree itself, so eventFilter has to
    // watch both.
    treeRoster->viewport()->installEventFilter(this);
    treeRoster->installEventFilter(this);
    connect(treeRoster, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) { Expanded(node); });
    connect(
        treeRoster, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) { Collapsed(node); });
}

TframeTreeRoster::~TframeTreeRoster() = default;

// There is no layout; the tree is stretched over the whole frame by hand.
void TframeTreeRoster::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    treeRoster->setGeometry(rect());
}

// The inline status preferences are read only here, so a change to them needs another InitTree and
// a refill, whereas RenderContact reads the offline group preference at each call. Folded groups
// are forgotten.
void TframeTreeRoster::InitTree()
{
    contactNodes_.clear();
    groupNodes_.clear();
    collapsed_.clear();
    inlineStatus_ = session_.Prefs().GetBool(u"inline_status"_s);
    inlineColor_ = PrefColor(session_.Prefs().GetInt(u"inline_color"_s), palette().color(QPalette::Text));
}

// Goes further than ClearTree: the contact keys and the remembered foldings are dropped too.
void TframeTreeRoster::DoneTree()
{
    ClearTree();
    contactNodes_.clear();
    groupNodes_.clear();
    collapsed_.clear();
}

// Clearing the widget deletes the nodes, so the pointers to them must go in the same step.
// collapsed_ stays, which lets foldings outlive a refill.
void TframeTreeRoster::ClearTree()
{
    treeRoster->clear();
    groupNodes_.clear();
    for (auto& nodes : contactNodes_)
        nodes.clear();
    offlineNode_ = nullptr;
}

// Null before the first fill. The type is tested because the first top-level node is the root only
// as long as one has been inserted.
QTreeWidgetItem* TframeTreeRoster::RootNode() const
{
    return treeRoster->topLevelItemCount() > 0
            && treeRoster->topLevelItem(0)->data(0, KindRole).toInt() == RootNodeType
        ? treeRoster->topLevelItem(0)
        : nullptr;
}

QTreeWidgetItem* TframeTreeRoster::GroupNode(const QString& group) const
{
    return groupNodes_.value(group);
}

QList<QTreeWidgetItem*> TframeTreeRoster::ContactNodes(const QString& fullJid) const
{
    return contactNodes_.value(fullJid);
}

// The index is recorded even without an image list. An index outside the list leaves the earlier
// icon in place.
void TframeTreeRoster::SetPicture(QTreeWidgetItem* node, int index)
{
    node->setData(0, Qt::UserRole, index);
    if (statusImages_ && index >= 0 && index < statusImages_->Count())
        node->setIcon(0, QIcon(QPixmap::fromImage(statusImages_->Image(index))));
}

// Rebuilds everything from the roster. While filling_ is set, RenderContact neither sorts nor
// expands nor prunes, which would otherwise be repeated for every contact.
void TframeTreeRoster::FillTree(bool hideOffline)
{
    hideOffline_ = hideOffline;
    filling_ = true;
    ClearTree();
    QPalette colours = treeRoster->palette();
    colours.setColor(
        QPalette::Base, PrefColor(session_.Prefs().GetInt(u"roster_bg"_s), palette().color(QPalette::Base)));
    treeRoster->setPalette(colours);

    // Sorting stays off while nodes come and go; the tree is sorted once at the end.
    treeRoster->setSortingEnabled(false);
    auto* root = new QTreeWidgetItem(QStringList { LangStr("SMS", "1718_msg") });
    root->setData(0, KindRole, RootNodeType);
    QFont bold = root->font(0);
    bold.setBold(true);
    root->setFont(0, bold);
    SetState(root, kNodeUnchecked);
    // The root must be in place before the first contact is rendered, because EnsureGroupNode
    // hangs groups under it and RootNode looks for it at index 0.
    treeRoster->insertTopLevelItem(0, root);

    TJabberRoster& roster = session_.Roster();
    for (int i = 0; i < roster.Count(); ++i) {
        TJabberRosterItem* item = roster.GetItem(i);
        if (!item || !item->jid)
            continue;
        // With an XMPP subscription of "from" or "none" the user receives no presence from the
        // contact, so such entries are passed over.
        const QString& subscription = item->subscription;
        if (subscription.isEmpty() || subscription == u"from"_s || subscription == u"none"_s)
            continue;
        RenderContact(*item, session_.PPDB().FindPres(item->jid->BareJid(), QString()));
    }

    filling_ = false;
    root->sortChildren(0, Qt::AscendingOrder);
    if (offlineNode_)
        offlineNode_->sortChildren(0, Qt::AscendingOrder);
    // The offline node stays folded after a fill. A top-level node whose text is in collapsed_ is
    // left as built, with its whole branch.
    for (int i = 0; i < treeRoster->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = treeRoster->topLevelItem(i);
        if (top == offlineNode_ || collapsed_.contains(top->text(0)))
            continue;
        top->setExpanded(true);
        ForEachDescendant(top, [](QTreeWidgetItem* node) { node->setExpanded(true); });
    }
    treeRoster->scrollToItem(root);
}

// Finds the group's node or makes it under the root. Returns null when there is no root yet, and
// the caller then skips the group. A new node carries the folded picture until Expanded changes
// it.
QTreeWidgetItem* TframeTreeRoster::EnsureGroupNode(const QString& group)
{
    if (QTreeWidgetItem* node = groupNodes_.value(group))
        return node;
    QTreeWidgetItem* root = RootNode();
    if (!root)
        return nullptr;
    auto* node = new QTreeWidgetItem(root, QStringList { group });
    node->setData(0, KindRole, GroupNodeType);
    SetPicture(node, kImageGroupCollapsed);
    SetState(node, kNodeUnchecked);
    groupNodes_.insert(group, node);
    return node;
}

// Made on first need as a second top-level node. Its parent is the tree, which appends it after
// the root, so the root keeps index 0.
QTreeWidgetItem* TframeTreeRoster::EnsureOfflineNode()
{
    if (offlineNode_)
        return offlineNode_;
    offlineNode_ = new QTreeWidgetItem(treeRoster, QStringList { LangStr("RiloMain", "012_msg") });
    offlineNode_->setData(0, KindRole, OfflineNodeType);
    QFont bold = offlineNode_->font(0);
    bold.setBold(true);
    offlineNode_->setFont(0, bold);
    SetPicture(offlineNode_, kImageGroupCollapsed);
    SetState(offlineNode_, kNodeUnchecked);
    return offlineNode_;
}

// Brings the contact's nodes in line with its present state: decides whether it is shown, then
// under which parents, deletes nodes that no longer fit, and reuses or creates the rest. It serves
// first display and later updates alike.
void TframeTreeRoster::RenderContact(TJabberRosterItem& item, const TJabberPres* presence)
{
    if (!item.jid)
        return;
    const QString bare = item.jid->BareJid();
    // The user's own account is ignored while no presence is given for it.
    const bool own = bare.compare(session_.GetBareJid(), Qt::CaseInsensitive) == 0;
    if (own && !presence)
        return;
    const bool available = presence && presence->type != u"unavailable"_s;
    const bool offlineGroup = session_.Prefs().GetBool(u"roster_offline_group"_s);
    const QString& subscription = item.subscription;
    // A pending request is shown whatever the other settings say. Otherwise an offline contact
    // passes if offline ones are not hidden or have their own node, and a JID without a user part,
    // such as a server, never does. With hideOffline_ set, no offline group and no presence, the
    // contact's nodes are removed.
    bool shown = item.ask == u"subscribe"_s;
    if (!shown && (!hideOffline_ || offlineGroup || available))
        shown = !item.jid->User().isEmpty() && !subscription.isEmpty() && subscription != u"none"_s
            && subscription != u"remove"_s;
    if (!shown) {
        RemoveContactNodes(item);
        return;
    }

    const QString offlineName = LangStr("RiloMain", "012_msg");
    QStringList groups;
    bool toOffline = false;
    // Either the contact's own groups or the single offline node, never both. The offline name
    // still goes into the list so that the loop below runs once and can look it up in collapsed_.
    if (available || !offlineGroup)
        groups = item.groups;
    else
        toOffline = true;
    if (toOffline)
        groups = QStringList { offlineName };
    else if (groups.isEmpty())
        groups = QStringList { LangStr("RiloMain", "007_msg") };

    const QString key = item.jid->FullJid();
    // A reference into the hash: nothing may insert into or remove from contactNodes_ while it is
    // in use. The walk goes backwards so that removeAt does not shift entries still to be looked
    // at.
    QList<QTreeWidgetItem*>& nodes = contactNodes_[key];
    for (qsizetype i = nodes.size(); i-- > 0;) {
        QTreeWidgetItem* parent = nodes[i]->parent();
        // A contact moved from groups A and B to B and C loses its node in A, keeps the one in B
        // and gets a new one in C. The comparison with offlineNode_ keeps an ordinary group of the
        // same name apart from the offline node.
        const bool kept = toOffline ? parent == offlineNode_
                                    : parent && parent != offlineNode_ && groups.contains(parent->text(0));
        if (!kept) {
            delete nodes[i];
            nodes.removeAt(i);
        }
    }

    QString name = item.GetDisplayName();
    if (item.ask == u"subscribe"_s)
        name += u" (Pending)"_s;
    const QString status = inlineStatus_ && presence ? presence->status : QString();
    const QString text = status.isEmpty() ? name : name + u" ("_s + status + u')';
    const int picture = ContactPicture(session_, item, presence);

    for (const QString& group : groups) {
        QTreeWidgetItem* parent = toOffline ? EnsureOfflineNode() : EnsureGroupNode(group);
        if (!parent)
            continue;
        // A group the user has folded is not opened again just because one of its contacts
        // changed.
        const bool expand = !filling_ && !collapsed_.contains(group);
        QTreeWidgetItem* node = nullptr;
        // Looking for a node under this parent also means that a group listed twice yields one
        // node.
        for (QTreeWidgetItem* held : nodes) {
            if (held->parent() == parent)
                node = held;
        }
        if (!node) {
            node = new QTreeWidgetItem(parent);
            node->setData(0, KindRole, ContactNodeType);
            node->setData(0, JidRole, key);
            nodes.append(node);
        }
        node->setText(0, text);
        node->setData(0, NameRole, name);
        node->setData(0, StatusRole, status);
        SetPicture(node, picture);
        SetState(node, kNodeUnchecked);
        if (expand)
            parent->setExpanded(true);
    }

    // A single update does its own sorting, as the new text may change the place. Pruning comes
    // last because nodes deleted above may have left a group empty.
    if (!filling_) {
        if (QTreeWidgetItem* root = RootNode())
            root->sortChildren(0, Qt::AscendingOrder);
        for (QTreeWidgetItem* group : groupNodes_)
            group->sortChildren(0, Qt::AscendingOrder);
        if (offlineNode_)
            offlineNode_->sortChildren(0, Qt::AscendingOrder);
        RemoveEmptyGroupNodes();
        treeRoster->viewport()->update();
    }
}

// The entry is taken out of the hash before its nodes are deleted, so no lookup can return a
// deleted node.
void TframeTreeRoster::RemoveContactNodes(const TJabberRosterItem& item)
{
    if (!item.jid)
        return;
    const QList<QTreeWidgetItem*> nodes = contactNodes_.take(item.jid->FullJid());
    for (QTreeWidgetItem* node : nodes)
        delete node;
    RemoveEmptyGroupNodes();
}

// Deleting a node also detaches it from its parent. erase hands back the next iterator, and
// offlineNode_ is cleared so that EnsureOfflineNode builds a new one. The root stays even when
// empty.
void TframeTreeRoster::RemoveEmptyGroupNodes()
{
    for (auto it = groupNodes_.begin(); it != groupNodes_.end();) {
        if (it.value()->childCount() == 0) {
            delete it.value();
            it = groupNodes_.erase(it);
        } else {
            ++it;
        }
    }
    if (offlineNode_ && offlineNode_->childCount() == 0) {
        delete offlineNode_;
        offlineNode_ = nullptr;
    }
}

// A null node, or one whose state was never set, counts as unchecked.
int TframeTreeRoster::NodeState(const QTreeWidgetItem* node)
{
    const int state = node ? node->data(0, StateRole).toInt() : 0;
    return state == kNodeChecked || state == kNodePartly ? state : kNodeUnchecked;
}

// Descendants come first and ancestors second, since UpdateAncestors works from the states of the
// children.
void TframeTreeRoster::SetNodeCheck(QTreeWidgetItem* node, int state)
{
    if (!node)
        return;
    SetState(node, state);
    ForEachDescendant(node, [state](QTreeWidgetItem* child) { SetState(child, state); });
    UpdateAncestors(node);
}

// Goes from the nearest parent upwards, so each level builds on one already recomputed. Once
// children differ the result stays partly: states 2, 1, 2 give 2, then 3, then 3.
void TframeTreeRoster::UpdateAncestors(QTreeWidgetItem* node)
{
    for (QTreeWidgetItem* parent = node->parent(); parent; parent = parent->parent()) {
        int common = parent->childCount() > 0 ? NodeState(parent->child(0)) : kNodeUnchecked;
        for (int i = 1; i < parent->childCount(); ++i) {
            if (NodeState(parent->child(i)) != common)
                common = kNodePartly;
        }
        SetState(parent, common);
    }
}

// An unchecked node ends the descent, since nothing below it is ticked; a partly checked one is
// searched further. Only nodes without children add a JID, and an empty root or group has none to
// add.
void TframeTreeRoster::CollectChecked(QTreeWidgetItem* node, QStringList& jids) const
{
    if (NodeState(node) == kNodeUnchecked)
        return;
    if (node->childCount() > 0) {
        for (int i = 0; i < node->childCount(); ++i)
            CollectChecked(node->child(i), jids);
        return;
    }
    const QString jid = node->data(0, JidRole).toString();
    // A contact ticked under several groups counts once.
    if (!jid.isEmpty() && !jids.contains(jid, Qt::CaseInsensitive))
        jids << jid;
}

// Walks the root's branch only, so ticks under the offline node do not count here. A JID the
// roster no longer finds is dropped.
std::vector<TJabberRosterItem*> TframeTreeRoster::GetCheckedContacts() const
{
    QStringList jids;
    if (QTreeWidgetItem* root = RootNode())
        CollectChecked(root, jids);
    std::vector<TJabberRosterItem*> items;
    for (const QString& jid : jids) {
        if (TJabberRosterItem* item = session_.Roster().Find(jid))
            items.push_back(item);
    }
    return items;
}

// Without a node, several selected rows give kind 3 with the current row's text, and otherwise the
// current row is judged. The top-level test precedes the contact test. A group stays at kind 0.
TframeTreeRoster::TNodeKind TframeTreeRoster::GetNodeKind(QTreeWidgetItem* node) const
{
    TNodeKind kind;
    if (!node) {
        const QList<QTreeWidgetItem*> selected = treeRoster->selectedItems();
        if (selected.size() > 1) {
            kind.Kind = 3;
            kind.Text
                = treeRoster->currentItem() ? treeRoster->currentItem()->text(0) : selected.first()->text(0);
            return kind;
        }
        node = treeRoster->currentItem();
    }
    if (!node)
        return kind;
    if (!node->parent()) {
        kind.Kind = 3;
        kind.Text = node->text(0);
    } else if (node->data(0, KindRole).toInt() == ContactNodeType) {
        kind.Kind = 1;
        kind.Jid = TJabberID(node->data(0, JidRole).toString()).BareJid();
    }
    return kind;
}

// NodeState % 2 + 1 turns 1 into 2, 2 into 1 and 3 into 2, so a partly checked node becomes fully
// checked. A click on the picture of a root or group also folds or unfolds it: at level 1 that is
// x from 41 to 55. Null, from a click on empty space, does nothing.
void TframeTreeRoster::NodeClicked(QTreeWidgetItem* node, int x)
{
    if (!node)
        return;
    SetNodeCheck(node, NodeState(node) % 2 + 1);
    if (node->data(0, KindRole).toInt() == ContactNodeType)
        return;
    const int level = Level(node);
    if (x > level * kIndent + 21 && x < level * kIndent + 37)
        node->setExpanded(!node->isExpanded());
}

// Expanding also reaches contact nodes during a fill; the level test keeps the folder picture off
// those in groups.
void TframeTreeRoster::Expanded(QTreeWidgetItem* node)
{
    const int level = Level(node);
    if (level > 1)
        return;
    SetPicture(node, kImageGroupExpanded);
    if (node->data(0, KindRole).toInt() == GroupNodeType)
        collapsed_.removeAll(node->text(0));
}

// The text is remembered so that RenderContact leaves the group folded on later updates.
void TframeTreeRoster::Collapsed(QTreeWidgetItem* node)
{
    if (Level(node) > 1)
        return;
    SetPicture(node, kImageGroupCollapsed);
    collapsed_ << node->text(0);
}

// The mouse press is passed on, so the view still moves its current row. Space is swallowed, which
// keeps the view from acting on it as well. The second press of a double click is a different
// event type and does not toggle again.
bool TframeTreeRoster::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == treeRoster->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            const QPoint at = mouse->position().toPoint();
            NodeClicked(treeRoster->itemAt(at), at.x());
        }
    } else if (watched == treeRoster && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        if (QTreeWidgetItem* node = treeRoster->currentItem())
            SetNodeCheck(node, NodeState(node) % 2 + 1);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace rilo
