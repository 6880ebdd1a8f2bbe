/*
 * Checks the pickers that let the user choose contacts from the roster: a single-choice list, a
 * check-box list and a tree. A test pushes roster items through the fixture, builds a picker on
 * the shared session, clicks rows or boxes, and reads back the rows shown and the contacts chosen.
 * The choice is kept apart from the rows, so folding a group or listing a contact twice must not
 * change it. Roster and presence are set before the picker is built, and notices reach toasts
 * through a callback set on the picker.
 */
#include "contacts/contact_pickers.h"

#include "support/list_rows.h"
#include "support/widget_events.h"
#include "text/language_strings.h"
#include "tree_fixture.h"
#include "ui/modal_form_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

class ContactPickersTest : public test::RosterFixture {
protected:
    TPickerContext Context() { return { *session, &images }; }

    // Turns the list into text for comparison, with two spaces before a row of indent 1, so group
    // A holding amy gives "A" and then "  amy".
    static QStringList Rows(const QListWidget& list)
    {
        QStringList rows;
        for (int i = 0; i < list.count(); ++i)
            rows << QString(TPickerListView::Indent(list.item(i)) == 1 ? u"  "_s : QString())
                    + list.item(i)->text();
        return rows;
    }
    // A check box clicked as the user does: the box changes, then the click arrives.
    static void ToggleCheck(TfrmSelAudioRoster& picker, const QString& text)
    {
        QListWidgetItem* row = test::RowOf(*picker.livRoster, text);
        ASSERT_NE(row, nullptr) << text.toStdString();
        row->setCheckState(row->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        picker.RowClicked(row, true);
    }

    QStringList toasts;
};

TEST_F(ContactPickersTest, SinglePickerOpensWithTheFirstGroupAndListsOnlineContactsFirst)
{
    Push(Both(u"amy"_s, { u"A"_s }) + Both(u"bob"_s, { u"B"_s }) + Both(u"cat"_s, { u"B"_s })
        + Both(u"dan"_s, { u"B"_s }));
    Online(u"dan"_s);
    Online(u"cat"_s, u"away"_s);
    TModalFormManager modals;
    auto picker = std::make_unique<TfrmSelChatRoster>(Context(), &modals);
    EXPECT_TRUE(modals.IsRegistered(picker.get()));
    const QString others = LangStr("RiloMain", "007_msg");
    // Only A is unfolded, so B's three contacts stay hidden. The default group is listed last
    // although it is empty.
    EXPECT_EQ(Rows(*picker->livRoster), (QStringList { u"A"_s, u"  amy"_s, u"B"_s, others }));

    picker->livRosterClick(test::RowOf(*picker->livRoster, u"B"_s));
    // Online contacts first, in reverse roster order; then the offline ones.
    EXPECT_EQ(Rows(*picker->livRoster),
        (QStringList { u"A"_s, u"  amy"_s, u"B"_s, u"  dan"_s, u"  cat"_s, u"  bob"_s, others }));
    EXPECT_EQ(test::RowOf(*picker->livRoster, u"cat"_s)->data(Qt::UserRole).toInt(), 2);

    picker->Toast = [this](const QString& text) { toasts << text; };
    // No contact is chosen yet, so OK gives a toast and the same dialog stays usable for the next
    // try.
    picker->btnOKClick();
    EXPECT_EQ(toasts, QStringList { LangStr("RiloMain", "084_msg") });
    picker->livRoster->setCurrentItem(test::RowOf(*picker->livRoster, u"cat"_s));
    picker->btnOKClick();
    EXPECT_EQ(picker->result(), QDialog::Accepted);
    EXPECT_EQ(picker->SelectedJid(), u"cat@example.net"_s);
    // The picker takes itself off the manager when it is destroyed, so modals must outlive it.
    picker.reset();
    EXPECT_TRUE(modals.Count() == 0);
}

TEST_F(ContactPickersTest, ListsLeaveOutBlockedPendingExcludedAndOwnContacts)
{
    Push(Both(u"amy"_s, { u"A"_s }) + Item(u"bob"_s, { u"A"_s }, u"subscription=\"both\" action=\"deny\""_s)
        + Item(u"cat"_s, { u"A"_s }, u"subscription=\"to\" ask=\"subscribe\""_s)
        + Both(u"dan"_s, { u"A"_s }));
    // Upper case on purpose: the exclusion compares JIDs without regard to case.
    const QStringList exclusion { u"DAN@example.net"_s };
    TfrmSelAudioRoster picker(Context(), &exclusion, {}, nullptr);
    EXPECT_EQ(Rows(*picker.livRoster), (QStringList { u"A"_s, u"  amy"_s, LangStr("RiloMain", "007_msg") }));
}

TEST_F(ContactPickersTest, CheckingAFoldedGroupChoosesOnlyTheContactsItWouldList)
{
    Push(Both(u"amy"_s, { u"A"_s }) + Item(u"bob"_s, { u"A"_s }, u"subscription=\"both\" action=\"deny\""_s)
        + Item(u"cat"_s, { u"A"_s }, u"subscription=\"to\" ask=\"subscribe\""_s) + Both(u"dan"_s, { u"A"_s })
        + Both(u"eve"_s, { u"A"_s }));
    const QStringList exclusion { u"dan@example.net"_s };
    TfrmSelAudioRoster picker(Context(), &exclusion, {}, nullptr);
    // False marks a click on the row itself, which folds or unfolds the group; true marks a click
    // on its check box.
    picker.RowClicked(test::RowOf(*picker.livRoster, u"A"_s), false);
    ASSERT_EQ(Rows(*picker.livRoster), (QStringList { u"A"_s, LangStr("RiloMain", "007_msg") }));
    // No contact rows exist now, so the choice has to come from the roster and pass the same
    // filters as the list: bob is blocked, cat is pending and dan is excluded.
    ToggleCheck(picker, u"A"_s);
    EXPECT_EQ(picker.ChosenJids(), (QStringList { u"amy@example.net"_s, u"eve@example.net"_s }));

    // Unfolded, the rows show what was chosen.
    picker.RowClicked(test::RowOf(*picker.livRoster, u"A"_s), false);
    EXPECT_EQ(test::CheckedRows(*picker.livRoster), (QStringList { u"A"_s, u"amy"_s, u"eve"_s }));
    ToggleCheck(picker, u"A"_s);
    EXPECT_TRUE(picker.ChosenJids().isEmpty());
    EXPECT_TRUE(test::CheckedRows(*picker.livRoster).isEmpty());
}

TEST_F(ContactPickersTest, ContactInTwoGroupsIsChosenOnceAndShowsTheSameCheckEverywhere)
{
    Push(Both(u"amy"_s, { u"A"_s, u"B"_s }) + Both(u"bob"_s, { u"B"_s }));
    TfrmSelAudioRoster picker(Context(), nullptr, {}, nullptr);
    ToggleCheck(picker, u"A"_s);
    ToggleCheck(picker, u"B"_s);
    // Amy is in both ticked groups but is chosen by JID, so she counts once while both of her rows
    // are ticked.
    EXPECT_EQ(picker.ChosenJids(), (QStringList { u"amy@example.net"_s, u"bob@example.net"_s }));
    EXPECT_EQ(
        test::CheckedRows(*picker.livRoster), (QStringList { u"A"_s, u"amy"_s, u"B"_s, u"amy"_s, u"bob"_s }));

    // Unticking amy under B unticks her under A too and leaves B ticked for bob.
    QListWidgetItem* amyInB
        = picker.livRoster->item(picker.livRoster->row(test::RowOf(*picker.livRoster, u"B"_s)) + 1);
    // The row is taken as B's header plus one, because a search for amy by text could find her row
    // under A. Its text is checked before the row is changed.
    ASSERT_EQ(amyInB->text(), u"amy"_s);
    amyInB->setCheckState(Qt::Unchecked);
    picker.RowClicked(amyInB, true);
    EXPECT_EQ(picker.ChosenJids(), QStringList { u"bob@example.net"_s });
    // A loses its tick because amy was its only contact.
    EXPECT_EQ(test::CheckedRows(*picker.livRoster), (QStringList { u"B"_s, u"bob"_s }));
    // Folding A writes nothing stale back.
    picker.RowClicked(test::RowOf(*picker.livRoster, u"A"_s), false);
    EXPECT_EQ(picker.ChosenJids(), QStringList { u"bob@example.net"_s });
    // Folding and unfolding lists B's contacts anew, so their ticks must come from the stored
    // choice.
    picker.RowClicked(test::RowOf(*picker.livRoster, u"B"_s), false);
    picker.RowClicked(test::RowOf(*picker.livRoster, u"B"_s), false);
    EXPECT_EQ(test::CheckedRows(*picker.livRoster), (QStringList { u"B"_s, u"bob"_s }));
}

TEST_F(ContactPickersTest, ACheckBoxClickedWithTheMouseChoosesTheGroup)
{
    Push(Both(u"amy"_s, { u"A"_s }));
    TfrmSelAudioRoster picker(Context(), nullptr, {}, nullptr);
    picker.show();
    QListWidgetItem* header = test::RowOf(*picker.livRoster, u"A"_s);
    QStyleOptionViewItem option;
    option.initFrom(picker.livRoster);
    option.rect = picker.livRoster->visualItemRect(header);
    // Qt's style gives the check box no room in the layout unless this feature is set, and the
    // click below would have no box to aim at.
    option.features = QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = picker.livRoster->style()->subElementRect(
        QStyle::SE_ItemViewItemCheckIndicator, &option, picker.livRoster);
    // visualItemRect is in viewport coordinates, so the events go to the viewport. A press and
    // release lets Qt change the box itself, unlike ToggleCheck.
    test::SendMouse(*picker.livRoster->viewport(), QEvent::MouseButtonPress, box.center());
    test::SendMouse(*picker.livRoster->viewport(), QEvent::MouseButtonRelease, box.center());
    EXPECT_EQ(picker.ChosenJids(), QStringList { u"amy@example.net"_s });
    // Still unfolded: the click changed the box.
    EXPECT_EQ(Rows(*picker.livRoster).size(), 3);
}

TEST_F(ContactPickersTest, RecipientsNotYetSentArePreCheckedAndTheCountIsKept)
{
    QString items;
    for (const QString& user : { u"amy"_s, u"bob"_s, u"cat"_s, u"dan"_s, u"eve"_s, u"fay"_s })
        items += Both(user, { u"A"_s });
    Push(items);
    // Amy with 0 and bob with 2 start ticked, cat with 1 does not. Bob's resource is cut, so he is
    // matched by his bare JID.
    const std::vector<TPickerRecipient> recipients { { u"amy@example.net"_s, 0 },
        { u"bob@example.net/Vexa"_s, 2 }, { u"cat@example.net"_s, 1 } };
    TfrmSelAudioRoster picker(Context(), nullptr, recipients, nullptr);
    picker.Toast = [this](const QString& text) { toasts << text; };
    EXPECT_EQ(picker.ChosenJids(), (QStringList { u"amy@example.net"_s, u"bob@example.net"_s }));
    EXPECT_EQ(test::CheckedRows(*picker.livRoster), (QStringList { u"A"_s, u"amy"_s, u"bob"_s }));

    // A counts as ticked while some of its contacts are chosen, so the first click clears them and
    // the second chooses all six.
    ToggleCheck(picker, u"A"_s);
    EXPECT_TRUE(picker.ChosenJids().isEmpty());
    ToggleCheck(picker, u"A"_s);
    ASSERT_EQ(picker.ChosenJids().size(), 6);
    picker.btnOKClick();
    // Six contacts are refused and five are accepted below, so the limit lies at five.
    EXPECT_EQ(toasts, QStringList { LangStr("MsgAudioRecorder", "013_msg") });
    ToggleCheck(picker, u"fay"_s);
    picker.btnOKClick();
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(test::RosterFixture::Users(picker.Chosen()).size(), 5);

    ToggleCheck(picker, u"A"_s);
    EXPECT_TRUE(picker.ChosenJids().isEmpty());
    picker.btnOKClick();
    EXPECT_EQ(toasts.last(), LangStr("RiloMain", "084_msg"));
}

TEST_F(ContactPickersTest, TreePickerCountsAContactInTwoCheckedGroupsOnce)
{
    // Amy is in A and B, the other four are in B only: six contact nodes, but five contacts.
    QString items = Both(u"amy"_s, { u"A"_s, u"B"_s });
    for (const QString& user : { u"bob"_s, u"cat"_s, u"dan"_s, u"eve"_s })
        items += Both(user, { u"B"_s });
    Push(items);
    TSelSendAudioForm picker(*session, &images);
    picker.Toast = [this](const QString& text) { toasts << text; };
    QTreeWidgetItem* root = picker.frameTreeRoster->RootNode();
    picker.frameTreeRoster->SetNodeCheck(root, kNodeChecked);
    EXPECT_EQ(picker.frameTreeRoster->GetCheckedContacts().size(), 5u);
    picker.btnOKClick();
    EXPECT_EQ(picker.result(), QDialog::Accepted);

    // A push adds to the roster instead of replacing it, so this sixth contact takes the next
    // picker over the limit.
    Push(Both(u"fay"_s, { u"B"_s }));
    TSelSendAudioForm six(*session, &images);
    six.Toast = [this](const QString& text) { toasts << text; };
    six.frameTreeRoster->SetNodeCheck(six.frameTreeRoster->RootNode(), kNodeChecked);
    six.btnOKClick();
    EXPECT_EQ(toasts, QStringList { LangStr("MsgAudioRecorder", "022_fac") });
    six.btnResetClick();
    EXPECT_TRUE(six.frameTreeRoster->GetCheckedContacts().empty());
    six.btnCancelClick();
    EXPECT_EQ(six.result(), TSelSendAudioForm::mrNo);
}

} // namespace
} // namespace rilo
