#pragma once

// The roster as a tree with three-state check boxes: a root node "全部", one node per group and
// one node per contact and group membership, each with its status picture and, when the
// preference asks, its status text.

#include "ui/image_list.h"

#include <QColor>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QTreeWidget>

#include <vector>

namespace rilo {

class TJabberPres;
class TJabberRosterItem;
class TJabberSession;

// The check states of the nodes.
inline constexpr int kNodeUnchecked = 1;
inline constexpr int kNodeChecked = 2;
inline constexpr int kNodePartly = 3;

// The picture of a contact in the status image list: blocked by the user (15 without presence,
// 14 with), offline 0, away 2, xa 6, dnd 3, else 1; 68 more for "girl".
int ContactPicture(TJabberSession& session, const TJabberRosterItem& item, const TJabberPres* presence);

class TframeTreeRoster : public QFrame {
public:
    // What a node is (GetNodeKind).
    struct TNodeKind {
        // 0 nothing or anything else, 1 contact, 2 bookmark, 3 a top-level node or several.
        int Kind = 0;
        // Of a contact: its bare JID.
        QString Jid;
        // Of a top-level node: its text.
        QString Text;
    };

    // statusImages: the main window's ImgLst24b (not owned; may be null).
    TframeTreeRoster(TJabberSession& session, const TImageList* statusImages, QWidget* parent = nullptr);
    ~TframeTreeRoster() override;

    void InitTree();
    void DoneTree();
    void FillTree(bool hideOffline);
    void RenderContact(TJabberRosterItem& item, const TJabberPres* presence);
    void RemoveContactNodes(const TJabberRosterItem& item);
    // Sets the node's state, copies it to every descendant and recomputes every ancestor.
    void SetNodeCheck(QTreeWidgetItem* node, int state);
    // The roster items of the checked contact nodes, each contact once.
    std::vector<TJabberRosterItem*> GetCheckedContacts() const;
    // Of the node, or of the selection without one.
    TNodeKind GetNodeKind(QTreeWidgetItem* node) const;

    // A node's check state (kNodeUnchecked, kNodeChecked, kNodePartly).
    static int NodeState(const QTreeWidgetItem* node);
    // A left click on a node, at the horizontal position in the tree's viewport.
    void NodeClicked(QTreeWidgetItem* node, int x);

    // The check boxes are the nodes' check states: 1 unchecked, 2 checked, 3 partly checked.
    QTreeWidget* treeRoster;

    // The node lookups.
    QTreeWidgetItem* RootNode() const;
    QTreeWidgetItem* GroupNode(const QString& group) const;
    QTreeWidgetItem* OfflineNode() const { return offlineNode_; }
    QList<QTreeWidgetItem*> ContactNodes(const QString& fullJid) const;
    const QStringList& CollapsedGroups() const { return collapsed_; }
    bool InlineStatus() const { return inlineStatus_; }
    QColor InlineColor() const { return inlineColor_; }
    TJabberSession& Session() const { return session_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ClearTree();
    QTreeWidgetItem* EnsureGroupNode(const QString& group);
    QTreeWidgetItem* EnsureOfflineNode();
    void SetPicture(QTreeWidgetItem* node, int index);
    void RemoveEmptyGroupNodes();
    void Expanded(QTreeWidgetItem* node);
    void Collapsed(QTreeWidgetItem* node);
    void CollectChecked(QTreeWidgetItem* node, QStringList& jids) const;
    void UpdateAncestors(QTreeWidgetItem* node);

    TJabberSession& session_;
    const TImageList* statusImages_;
    QHash<QString, QList<QTreeWidgetItem*>> contactNodes_;
    QHash<QString, QTreeWidgetItem*> groupNodes_;
    QStringList collapsed_;
    QTreeWidgetItem* offlineNode_ = nullptr;
    bool hideOffline_ = false;
    bool filling_ = false;
    bool inlineStatus_ = false;
    QColor inlineColor_;
};

} // namespace rilo
