/*
 * Turns what the contact list does into plain strings and lists that a test can compare. Commands
 * meant for other windows go into one ordered call log, while questions are answered from public
 * fields that a test sets beforehand. The text helpers read the model or menu at the moment of the
 * call, so they must be called again after each change. The picture helper gives the image list
 * enough entries for the picture numbers that the row texts carry.
 */
#pragma once

// The contact list window over a session, with recording fakes of what it calls, and the rows
// it shows as text.

#include "contacts/roster_window.h"
#include "ui/image_list.h"

#include "support/call_log.h"
#include "support/gui_application.h"

#include <QImage>
#include <QMenu>
#include <QStringList>

namespace rilo::test {

// What the contact list calls in other windows, recorded; the queries answer the fields.
class RecordingRosterServices : public TRosterWindowServices {
public:
    void OpenChatWindow(const QString& jid) override { calls.Add(QStringLiteral("OpenChatWindow"), { jid }); }
    // This question is logged as well as answered, so it shows up among the recorded commands. The
    // page count goes out through the reference even when the answer is false.
    bool CanAddFilePage(const QString& jid, int& pages) override
    {
        calls.Add(QStringLiteral("CanAddFilePage"), { jid });
        pages = filePages;
        return canAddFilePage;
    }
    void StartFileSendInChat(const QString& jid, const QString& file) override
    {
        calls.Add(QStringLiteral("StartFileSendInChat"), { jid, file });
    }
    void RestoreChatWindow(const QString& jid) override
    {
        calls.Add(QStringLiteral("RestoreChatWindow"), { jid });
    }
    void StartFileSend(const QString& jid, const QString& file) override
    {
        calls.Add(QStringLiteral("StartFileSend"), { jid, file });
    }
    void ShowMessageHistory(const QString& jid) override
    {
        calls.Add(QStringLiteral("ShowMessageHistory"), { jid });
    }
    void ShowBroadcastComposer() override { calls.Add(QStringLiteral("ShowBroadcastComposer")); }
    void ShowProfile(const QString& jid) override { calls.Add(QStringLiteral("ShowProfile"), { jid }); }
    void ShowRemoveContact(const QString& jid, const QString& group) override
    {
        calls.Add(QStringLiteral("ShowRemoveContact"), { jid, group });
    }
    // The answer decides what the window does next: with the default true, deleting the group
    // "Work" also makes its row disappear.
    bool ShowRemoveGroup(const QString& group) override
    {
        calls.Add(QStringLiteral("ShowRemoveGroup"), { group });
        return removeGroup;
    }
    // The list itself becomes the arguments, so the log holds one argument per contact.
    void ShowRemoveGroupContacts(const QStringList& jids) override
    {
        calls.Add(QStringLiteral("ShowRemoveGroupContacts"), jids);
    }
    // Answered without a log entry, so lists of expected commands need not mention it.
    bool HasSoundCard() override { return soundCard; }
    void ShowNoSoundCardMessage() override { calls.Add(QStringLiteral("ShowNoSoundCardMessage")); }
    void StartVoiceChat(const QString& jid) override { calls.Add(QStringLiteral("StartVoiceChat"), { jid }); }
    void ShowCallRecords(const QString& number) override
    {
        calls.Add(QStringLiteral("ShowCallRecords"), { number });
    }
    void btnCallRelatorClick() override { calls.Add(QStringLiteral("btnCallRelatorClick")); }
    void mnuAddContactClick() override { calls.Add(QStringLiteral("mnuAddContactClick")); }
    void popSetModeClick() override { calls.Add(QStringLiteral("popSetModeClick")); }
    void btnWebLeaveWordClick() override { calls.Add(QStringLiteral("btnWebLeaveWordClick")); }
    bool CanSwitchToFullMode() override { return fullModeSwitch; }
    void btnDoneModeClick() override { calls.Add(QStringLiteral("btnDoneModeClick")); }
    // The data is logged as its string form, which lets a JID passed as a QVariant be compared as
    // text.
    void ShowRiserAction(const QString& text, const QVariant& data, const QString& actionName) override
    {
        calls.Add(QStringLiteral("ShowRiserAction"), { text, data.toString(), actionName });
    }
    void RosterArrived() override { calls.Add(QStringLiteral("RosterArrived")); }
    void CreateSnapshotSection() override { calls.Add(QStringLiteral("CreateSnapshotSection")); }
    void WriteRosterSnapshot() override { calls.Add(QStringLiteral("WriteRosterSnapshot")); }
    void CloseSnapshotSection() override { calls.Add(QStringLiteral("CloseSnapshotSection")); }

    // The defaults let commands go through: no file page in use, consent given, a sound card
    // present. A test changes just the field whose refusal it wants to see.
    int filePages = 0;
    bool canAddFilePage = true;
    bool removeGroup = true;
    bool soundCard = true;
    bool fullModeSwitch = false;
    CallLog calls;
};

// The 24-pixel list: 80 plain pictures.
inline void FillRosterImages(TImageList& images)
{
    // Counting from the present size keeps pictures that are already there, and a second call on a
    // full list adds nothing. The last index is 79, the highest picture number the row tests
    // expect.
    for (int i = images.Count(); i < 80; ++i) {
        QImage image(24, 24, QImage::Format_ARGB32);
        // The hue moves 37 degrees per picture and wraps at 360, so picture 9 has hue 333 and
        // picture 10 has hue 10. No two of the 80 hues are equal, which makes a replaced picture
        // detectable.
        image.fill(QColor::fromHsv((i * 37) % 360, 200, 220));
        images.Add(image);
    }
}

// A row as text: a group "Name(online/total) +" (collapsed) or "-" (expanded), a contact
// "  caption #picture", the grey row of an empty group "  ~caption".
inline QString RowText(const TRosterModel& model, int row)
{
    const TRosterRowLook look = model.Look(row);
    switch (model.Row(row).Kind) {
    case TRosterRowKind::Group:
        // The sign is derived from the picture the model chose, so a group with any other picture
        // than the expanded one reads as collapsed.
        return look.Caption
            + (look.Image == kImageGroupExpanded ? QStringLiteral(" -") : QStringLiteral(" +"));
    case TRosterRowKind::EmptyGroup:
        return QStringLiteral("  ~") + look.Caption;
    case TRosterRowKind::Contact:
        // Leaves the switch for the return below, which appends the picture number, as in "  Frank
        // #5".
        break;
    }
    return QStringLiteral("  ") + look.Caption + QStringLiteral(" #") + QString::number(look.Image);
}

// The strings keep the model's order, so a position in the list is also the row number.
inline QStringList RowTexts(const TRosterModel& model)
{
    QStringList rows;
    for (int row = 0; row < model.Count(); ++row)
        rows.append(RowText(model, row));
    return rows;
}

// The enabled (and visible) entries of a menu by object name, "!" before a disabled one.
inline QStringList MenuState(const QMenu& menu)
{
    QStringList state;
    for (const QAction* action : menu.actions()) {
        // Separators and hidden entries are left out, so expected lists hold just what a user
        // could see.
        if (action->isSeparator() || !action->isVisible())
            continue;
        // An entry that opens a submenu is listed under the submenu's object name, which is how
        // "popChangeGrp" gets into the expected lists.
        const QString name = action->menu() ? action->menu()->objectName() : action->objectName();
        state.append((action->isEnabled() ? QString() : QStringLiteral("!")) + name);
    }
    return state;
}

} // namespace rilo::test
