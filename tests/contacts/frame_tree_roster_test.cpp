/*
 * Builds the checkable contact tree as a real widget and reads back its nodes, check states and
 * list of checked contacts. Each test first puts roster and presence into the fixture's session,
 * since Fill builds the tree from what the session holds at that moment. Toggles then come through
 * direct calls or through mouse and key events sent to the tree view. A contact has one node per
 * group, so several checks compare the state of single nodes with the contact list, where a
 * contact counts once.
 */
#include "contacts/frame_tree_roster.h"

#include "core/pref_controller.h"
#include "tree_fixture.h"
#include "support/widget_events.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

class FrameTreeRosterTest : public test::RosterFixture {
protected:
    std::unique_ptr<TframeTreeRoster> Fill(bool hideOffline = false)
    {
        // The frame borrows the fixture's session and images, so the returned pointer has to stay
        // a local of the test body, which is destroyed before the fixture.
        auto frame = std::make_unique<TframeTreeRoster>(*session, &images);
        frame->resize(300, 400);
        frame->InitTree();
        frame->FillTree(hideOffline);
        return frame;
    }
    static QStringList Children(const QTreeWidgetItem* node)
    {
        QStringList texts;
        // A null node gives an empty list, so a missing group fails the comparison instead of
        // crashing. The texts come in tree order, so comparisons check the sorting too.
        for (int i = 0; node && i < node->childCount(); ++i)
            texts << node->child(i)->text(0);
        return texts;
    }
};

TEST_F(FrameTreeRosterTest, ContactInTwoGroupsHasANodeInEachAndChecksFollowTheTree)
{
    Push(Both(u"bob"_s, { u"A"_s, u"B"_s }) + Both(u"carol"_s, { u"A"_s }));
    auto frame = Fill();
    QTreeWidgetItem* root = frame->RootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), LangStr("SMS", "1718_msg"));
    EXPECT_EQ(Children(root), (QStringList { u"A"_s, u"B"_s }));
    EXPECT_EQ(frame->ContactNodes(u"bob@example.net"_s).size(), 2);

    // Checking group A ticks bob and carol beneath it. Bob's other node, under B, is left alone:
    // check states belong to nodes, not to contacts.
    frame->SetNodeCheck(frame->GroupNode(u"A"_s), kNodeChecked);
    const QList<QTreeWidgetItem*> bob = frame->ContactNodes(u"bob@example.net"_s);
    // The order of ContactNodes is not relied on; the parent tells which of bob's two nodes is
    // meant.
    EXPECT_EQ(TframeTreeRoster::NodeState(bob[0]->parent() == frame->GroupNode(u"A"_s) ? bob[0] : bob[1]),
        kNodeChecked);
    EXPECT_EQ(TframeTreeRoster::NodeState(bob[0]->parent() == frame->GroupNode(u"B"_s) ? bob[0] : bob[1]),
        kNodeUnchecked);
    EXPECT_EQ(TframeTreeRoster::NodeState(root), kNodePartly);
    // One ticked node is enough for bob to be listed.
    EXPECT_EQ(Users(frame->GetCheckedContacts()), (QStringList { u"bob"_s, u"carol"_s }));

    // A click on the partly checked root checks everything.
    frame->NodeClicked(root, 0);
    EXPECT_EQ(TframeTreeRoster::NodeState(root), kNodeChecked);
    EXPECT_EQ(TframeTreeRoster::NodeState(frame->GroupNode(u"B"_s)), kNodeChecked);
    // Ticked under both groups, bob still counts once.
    EXPECT_EQ(Users(frame->GetCheckedContacts()), (QStringList { u"bob"_s, u"carol"_s }));

    frame->NodeClicked(root, 0);
    EXPECT_TRUE(frame->GetCheckedContacts().empty());
}

TEST_F(FrameTreeRosterTest, MouseClickAndSpaceToggleTheNodeUnderThem)
{
    Push(Both(u"bob"_s, { u"A"_s }));
    auto frame = Fill();
    frame->show();
    QTreeWidgetItem* bob = frame->ContactNodes(u"bob@example.net"_s).first();
    const QRect row = frame->treeRoster->visualItemRect(bob);
    // visualItemRect gives viewport coordinates, so the events go to the viewport. Five pixels in
    // from the right edge keeps the click well away from the check box.
    test::SendMouse(
        *frame->treeRoster->viewport(), QEvent::MouseButtonPress, QPointF(row.right() - 5, row.center().y()));
    test::SendMouse(*frame->treeRoster->viewport(), QEvent::MouseButtonRelease,
        QPointF(row.right() - 5, row.center().y()));
    EXPECT_EQ(TframeTreeRoster::NodeState(bob), kNodeChecked);
    // Bob is the only contact in A, so ticking him makes the whole group checked.
    EXPECT_EQ(TframeTreeRoster::NodeState(frame->GroupNode(u"A"_s)), kNodeChecked);

    // The space key acts on the current item, so bob has to be made current first.
    frame->treeRoster->setCurrentItem(bob);
    test::SendKey(*frame->treeRoster, Qt::Key_Space, u" "_s);
    EXPECT_EQ(TframeTreeRoster::NodeState(bob), kNodeUnchecked);

    // A click on a group's picture also folds the group.
    QTreeWidgetItem* group = frame->GroupNode(u"A"_s);
    // Without this, a group that was never expanded would pass the fold check below.
    ASSERT_TRUE(group->isExpanded());
    frame->NodeClicked(group, 19 + 30);
    EXPECT_FALSE(group->isExpanded());
    EXPECT_TRUE(frame->CollapsedGroups().contains(u"A"_s));
}

// Qt can toggle a user-checkable item's box by itself when the click lands in it. If the frame's
// own toggle came on top of that, the drawn box and the recorded state would part, so both are
// compared after every click.
TEST_F(FrameTreeRosterTest, AClickAnywhereOnARowDrawsWhatItRecords)
{
    Push(Both(u"bob"_s, { u"A"_s }));
    auto frame = Fill();
    frame->show();
    QTreeWidgetItem* bob = frame->ContactNodes(u"bob@example.net"_s).first();
    const QRect row = frame->treeRoster->visualItemRect(bob);
    // Across the row, the check box itself included: one toggle a click, drawn as recorded.
    int expected = kNodeUnchecked;
    for (int x = std::max(row.left(), 0) + 1; x < row.right(); x += 3) {
        const QPointF at(x, row.center().y());
        test::SendMouse(*frame->treeRoster->viewport(), QEvent::MouseButtonPress, at);
        test::SendMouse(*frame->treeRoster->viewport(), QEvent::MouseButtonRelease, at);
        // Flips between 1 and 2: 1 % 2 + 1 is 2, and 2 % 2 + 1 is 1. This relies on kNodeUnchecked
        // and kNodeChecked having those two values.
        expected = expected % 2 + 1;
        ASSERT_EQ(TframeTreeRoster::NodeState(bob), expected) << x;
        ASSERT_EQ(bob->checkState(0), expected == kNodeChecked ? Qt::Checked : Qt::Unchecked) << x;
        ASSERT_EQ(Users(frame->GetCheckedContacts()).size(), expected == kNodeChecked ? 1 : 0) << x;
    }
}

TEST_F(FrameTreeRosterTest, OfflineGroupHoldsOfflineContactsFoldedWhenThePreferenceAsks)
{
    // Set before Fill. With this preference the offline bob moves to a node of his own, although
    // Fill(true) asks for offline contacts to be hidden.
    session->Prefs().SetBool(u"roster_offline_group"_s, true);
    Push(Both(u"bob"_s, { u"A"_s }) + Both(u"carol"_s, { u"A"_s }));
    Online(u"carol"_s);
    auto frame = Fill(true);
    ASSERT_NE(frame->OfflineNode(), nullptr);
    // No parent means a top-level item beside the root, not a group under it.
    EXPECT_EQ(frame->OfflineNode()->parent(), nullptr);
    EXPECT_EQ(frame->OfflineNode()->text(0), LangStr("RiloMain", "012_msg"));
    EXPECT_EQ(Children(frame->OfflineNode()), QStringList { u"bob"_s });
    EXPECT_FALSE(frame->OfflineNode()->isExpanded());
    EXPECT_EQ(Children(frame->GroupNode(u"A"_s)), QStringList { u"carol"_s });
    EXPECT_TRUE(frame->GroupNode(u"A"_s)->isExpanded());
}

TEST_F(FrameTreeRosterTest, WhichContactsShowAndWhere)
{
    // One contact for each case: dave has no group, erin and frank have subscriptions that keep
    // them out of the tree, gina waits for an answer, and hank is an ordinary contact.
    Push(Both(u"dave"_s, {}) + Item(u"erin"_s, { u"A"_s }, u"subscription=\"from\""_s)
        + Item(u"frank"_s, { u"A"_s }, u"subscription=\"none\""_s)
        + Item(u"gina"_s, { u"A"_s }, u"subscription=\"none\" ask=\"subscribe\""_s)
        + Both(u"hank"_s, { u"A"_s }));
    Online(u"hank"_s, u"dnd"_s);
    auto frame = Fill();
    EXPECT_EQ(Children(frame->GroupNode(LangStr("RiloMain", "007_msg"))), QStringList { u"dave"_s });
    EXPECT_EQ(Children(frame->GroupNode(u"A"_s)), QStringList { u"hank"_s });
    // A pending request is shown when the contact is rendered on its own.
    frame->RenderContact(*session->Roster().Find(u"gina@example.net"_s), nullptr);
    EXPECT_EQ(Children(frame->GroupNode(u"A"_s)), (QStringList { u"gina (Pending)"_s, u"hank"_s }));
    QTreeWidgetItem* hank = frame->ContactNodes(u"hank@example.net"_s).first();
    // The user role holds a number for the presence: 3 for hank, who is on dnd, and 0 for dave,
    // who never came online.
    EXPECT_EQ(hank->data(0, Qt::UserRole).toInt(), 3);
    EXPECT_EQ(frame->ContactNodes(u"dave@example.net"_s).first()->data(0, Qt::UserRole).toInt(), 0);
    EXPECT_EQ(frame->GetNodeKind(hank).Kind, 1);
    EXPECT_EQ(frame->GetNodeKind(hank).Jid, u"hank@example.net"_s);
    EXPECT_EQ(frame->GetNodeKind(frame->RootNode()).Kind, 3);
}

TEST_F(FrameTreeRosterTest, RemovingAContactDropsItsNodesAndItsEmptyGroups)
{
    Push(Both(u"bob"_s, { u"A"_s, u"B"_s }) + Both(u"carol"_s, { u"A"_s }));
    auto frame = Fill();
    // Works from the roster entry, which is still there. B held only bob and goes with him; A
    // stays because of carol.
    frame->RemoveContactNodes(*session->Roster().Find(u"bob@example.net"_s));
    EXPECT_TRUE(frame->ContactNodes(u"bob@example.net"_s).isEmpty());
    EXPECT_EQ(frame->GroupNode(u"B"_s), nullptr);
    EXPECT_EQ(Children(frame->RootNode()), QStringList { u"A"_s });
}

} // namespace
} // namespace rilo
