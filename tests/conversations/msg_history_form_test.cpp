/*
 * Drives the history viewer against real history files in a temporary folder. Each test writes
 * entries for the contact bob, opens the viewer through the environment the fixture fills, clicks
 * its controls and compares the grid, the page buttons, the content pane and the file. The file
 * runs oldest first while the viewer lists newest first, so row and body numbers run in opposite
 * directions. Windows that close are freed by deferred deletion, and the tests deliver those
 * events themselves before they look at what is left.
 */
#include "conversations/msg_history_form.h"

#include "conversations/del_his_dlg.h"
#include "conversations/history_export.h"
#include "conversations/history_file.h"
#include "conversations/history_manager.h"
#include "conversations/message_display.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "conversations/rich_edit/url_detect.h"
#include "core/event_names.h"
#include "core/jabber_message.h"
#include "core/xml_tag.h"
#include "support/code_page_scope.h"
#include "support/gui_application.h"
#include "support/session_fixture.h"
#include "support/shown_text.h"
#include "support/test_files.h"
#include "text/language_strings.h"
#include "ui/message_box_dlg.h"
#include "ui/open_windows.h"
#include "ui/riser_window.h"
#include "ui/riser_window_mgr.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

class HistoryViewerTest : public test::SessionFixture {
protected:
    void SetUp() override
    {
        // The base fixture and the application come first; the session, the display and the
        // environment that points to them are built on top.
        SessionFixture::SetUp();
        test::EnsureGuiApplication();
        LoadLanguageStrings(QString(), 936);
        MakeSession();
        context.RecentCall.PathRecentCall = dir.filePath(u"history"_s);
        display.emplace();
        // The environment holds bare pointers to members of this fixture, so a viewer must be gone
        // before the fixture is.
        environment = { &context, nullptr, &histories, &*display, nullptr, &open };
    }
    void TearDown() override
    {
        // Viewers go before the language strings and the session, both of which they were opened
        // with.
        DeleteViewers();
        FreeLanguageStrings();
        SessionFixture::TearDown();
    }

    static void DeleteViewers()
    {
        // The list is a copy taken before the loop, so deleting a window does not disturb the
        // walk.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (dynamic_cast<TfmMsgHistory*>(widget))
                delete widget;
        // A viewer that was closed earlier may still wait for its deferred deletion, and no event
        // loop runs here to deliver it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static QString Body(int number) { return u"消息 "_s + QString::number(number); }

    // Appends entries numbered from the first on, oldest first; body gives the text of each.
    void Write(int count, const std::function<QString(int)>& body = Body, const TXMLTag* ft = nullptr,
        const TXMLTag* el = nullptr)
    {
        // The times start at 08:00:00 and go up by a second per entry, so 120 entries end at
        // 08:01:59 and body 0 is the oldest. A second call starts again at 08:00:00 and body 0,
        // but its entries still follow in the file.
        for (int i = 0; i < count; ++i) {
            TJabberMessage message;
            message.SetBody(body(i));
            message.time = QDateTime(QDate(2026, 12, 17), QTime(8, 0).addSecs(i));
            AppendHistoryEntry(context.RecentCall.PathRecentCall, u"bob"_s,
                *BuildHistoryEntry(u"alice"_s, u"bob"_s, message, ft, el));
        }
    }

    // The part before the @ sign is the key, so this opens the file that Write fills for "bob".
    TfmMsgHistory* Open() { return ShowMessageHistory(u"bob@example.net"_s, environment); }

    static QString Cell(const TfmMsgHistory& viewer, int row, int column)
    {
        // A cell without an item reads as empty text, so a missing row shows as a failed
        // comparison and not as a crash.
        const QTableWidgetItem* item = viewer.HistoryGird->item(row, column);
        return item ? item->text() : QString();
    }

    static std::vector<bool> PageButtons(const TfmMsgHistory& viewer)
    {
        // The order is first, previous, next, last, the same as in the lists the tests compare
        // with.
        return { viewer.btnFirstPage->isEnabled(), viewer.btnPrePage->isEnabled(),
            viewer.btnNextPage->isEnabled(), viewer.btnLastPage->isEnabled() };
    }

    QStringList FileBodies() const
    {
        // Read from the disk and not from the viewer's cache, in file order, which is oldest
        // first.
        QStringList bodies;
        for (const auto& entry : ReadHistoryElements(HistoryFilePath(context.RecentCall.PathRecentCall, u"bob"_s)))
            bodies << entry->ChildText(u"body"_s);
        return bodies;
    }

    // Answers the delete dialog once it is up: which choice it offered, then OK.
    void AnswerDeleteDialog(bool& offeredPart, bool deleteAll)
    {
        // This has to be called before the click that opens the dialog. That click blocks in the
        // dialog's own event loop, and the timer fires inside it. The flag is held by reference
        // and must outlive that loop.
        QTimer::singleShot(0, [&offeredPart, deleteAll] {
            auto* dialog = dynamic_cast<TfrmDelHisDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // The offered choice is read before the wanted one is set, since checking a radio
            // button would overwrite it.
            offeredPart = dialog->rbnDelPart->isChecked();
            (deleteAll ? dialog->rbtDelAll : dialog->rbnDelPart)->setChecked(true);
            dialog->btnOk->click();
        });
    }

    // Declared first, so code page 936 is in force before the other members are built and until
    // they are destroyed.
    test::CodePageScope codePage { 936 };
    THistoryManager histories;
    // Left empty until SetUp fills it, once the application, the language strings and the session
    // are there.
    std::optional<TMessageDisplay> display;
    TOpenWindowRegistry open;
    THistoryViewerEnvironment environment;
};

TEST_F(HistoryViewerTest, ShowsPagesOfFiftyNewestFirst)
{
    // 120 entries make pages of 50, 50 and 20.
    Write(120);
    TfmMsgHistory* viewer = Open();
    EXPECT_EQ(viewer->PageCount, 3);
    EXPECT_EQ(viewer->CurrentPage, 1);
    EXPECT_EQ(viewer->HistoryGird->rowCount(), 50);
    EXPECT_EQ(Cell(*viewer, 0, 0), u"1"_s);
    // Row 0 is the newest entry, number 119 counted from 0. Column 0 holds a running number from
    // 1, columns 3 and 4 the two names and column 5 the text.
    EXPECT_EQ(Cell(*viewer, 0, 5), Body(119));
    EXPECT_EQ(Cell(*viewer, 0, 3), u"alice"_s);
    EXPECT_EQ(Cell(*viewer, 0, 4), u"bob"_s);
    EXPECT_EQ(viewer->lagPageCount->text(), u"当前第1/3页"_s);
    EXPECT_EQ(PageButtons(*viewer), (std::vector<bool> { false, false, true, true }));

    viewer->btnNextPage->click();
    // The running number goes on across pages: the first row of page 2 is the 51st entry, whose
    // body is 119 - 50 = 69.
    EXPECT_EQ(Cell(*viewer, 0, 0), u"51"_s);
    EXPECT_EQ(Cell(*viewer, 0, 5), Body(69));
    EXPECT_EQ(PageButtons(*viewer), (std::vector<bool> { true, true, true, true }));

    viewer->btnLastPage->click();
    EXPECT_EQ(viewer->HistoryGird->rowCount(), 20);
    // The last row of the last page is index 119, the oldest entry.
    EXPECT_EQ(Cell(*viewer, 19, 5), Body(0));
    EXPECT_EQ(viewer->lagPageCount->text(), u"当前第3/3页"_s);
    EXPECT_EQ(PageButtons(*viewer), (std::vector<bool> { true, true, false, false }));

    viewer->btnPrePage->click();
    EXPECT_EQ(viewer->CurrentPage, 2);
    viewer->btnFirstPage->click();
    EXPECT_EQ(viewer->CurrentPage, 1);
}

TEST_F(HistoryViewerTest, AContactWithoutHistoryShowsAnEmptyGrid)
{
    TfmMsgHistory* viewer = Open();
    // Without entries there is no page at all, so the label counts from 0, and asking for a row's
    // entry gives null.
    EXPECT_EQ(viewer->PageCount, 0);
    EXPECT_EQ(viewer->lagPageCount->text(), u"当前第0/0页"_s);
    EXPECT_EQ(viewer->RowEntry(0), nullptr);
    EXPECT_EQ(PageButtons(*viewer), (std::vector<bool> { false, false, false, false }));
}

TEST_F(HistoryViewerTest, TheSelectedEntryShowsWithItsFormattingAndEmoticons)
{
    // The picture record puts picture 14 at position 1, between the two letters. The colour 255
    // has its red part in the low byte, so it is pure red.
    const auto x = test::XmlFixture(
        uR"(<x><el c="1"><e i="14" p="1" t="0"/></el><ft ftc="255" ftn="黑体" fts="12" ftsb="true"/></x>)"_s);
    // Written first, so it is the older entry and lands in row 1 below the plain one. Both carry
    // the same time, so their place in the file decides.
    Write(1, [](int) { return u"ab"_s; }, x->FirstChild(u"ft"_s), x->FirstChild(u"el"_s));
    Write(1, [](int) { return u"plain :)"_s; });
    TfmMsgHistory* viewer = Open();
    // The grid can hold only text, so the picture shows there as a marker; the content pane has a
    // real picture in one character.
    EXPECT_EQ(Cell(*viewer, 1, 5), u"a[I]b"_s);
    // Opening has already selected row 0. An entry without picture records keeps its ":)" as typed
    // characters.
    EXPECT_EQ(viewer->rcdContent->Text(), u"plain :)"_s);

    viewer->HistoryGird->setCurrentCell(1, 1);
    EXPECT_EQ(viewer->rcdContent->Text(), u"a\uFFFCb"_s);
    ASSERT_EQ(viewer->rcdContent->PictureCount(), 1);
    EXPECT_EQ(viewer->rcdContent->Picture(0).position, 1);
    EXPECT_EQ(viewer->rcdContent->Picture(0).userValue, 14);
    // One character is selected so that the attributes read are those of the text and not of the
    // caret.
    viewer->rcdContent->SetSel(0, 1);
    const TCharAttributes font = viewer->rcdContent->SelAttributes();
    EXPECT_EQ(font.face, u"黑体"_s);
    EXPECT_TRUE(font.bold);
    EXPECT_EQ(font.color, QColor(255, 0, 0));
    EXPECT_EQ(viewer->labFromContent->text(), u"alice"_s);
    // Selecting a row also moves the search position to that row's index.
    EXPECT_EQ(viewer->SearchPosition, 1);
}

TEST_F(HistoryViewerTest, NamesReadFromTheFileShowAsTheyStandNeverAsMarkup)
{
    // Built by hand because Write uses fixed names, and here both names must hold markup.
    TJabberMessage message;
    message.SetBody(u"hi"_s);
    message.time = QDateTime(QDate(2026, 12, 17), QTime(8, 0));
    const QString to = u"<b>bob</b><img src=\"p.png\">"_s;
    AppendHistoryEntry(context.RecentCall.PathRecentCall, u"bob"_s,
        *BuildHistoryEntry(test::kMarkupName, to, message, nullptr, nullptr));
    TfmMsgHistory* viewer = Open();
    viewer->HistoryGird->setCurrentCell(0, 1);
    const struct {
        const QLabel* label;
        QString shown;
    } cases[] = { { viewer->labFromContent, test::kMarkupName }, { viewer->labToContent, to } };
    for (const auto& c : cases) {
        EXPECT_EQ(test::ShownText(*c.label), c.shown) << c.label->objectName().toStdString();
        // A label left to detect the format itself would render such a name as rich text.
        EXPECT_EQ(c.label->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(Cell(*viewer, 0, 3), test::kMarkupName);
}

TEST_F(HistoryViewerTest, MessagesArrivingWhileTheViewerIsOpenJoinTheCache)
{
    Write(3);
    THistoryInfo& info = histories.GetInfo(u"bob"_s);
    // Stands in for a chat window that uses the same cache, so the viewer is its second user.
    info.Acquire(); // the chat window
    TfmMsgHistory* viewer = Open();
    EXPECT_EQ(info.UseCount(), 2);
    ASSERT_EQ(viewer->HistoryGird->rowCount(), 3);

    // The chat window logs a message: into the file and the cache.
    TJabberMessage message;
    message.SetBody(u"新消息"_s);
    auto entry = BuildHistoryEntry(u"bob"_s, u"alice"_s, message, nullptr, nullptr);
    AppendHistoryEntry(context.RecentCall.PathRecentCall, u"bob"_s, *entry);
    // Adding hands the entry over to the cache, so the file has to be written from it first.
    info.Add(std::move(entry));

    // The open grid takes up the new entry on this click. The message was given no time; it comes
    // first because it was added last.
    viewer->ToolButton2->click();
    ASSERT_EQ(viewer->HistoryGird->rowCount(), 4);
    EXPECT_EQ(Cell(*viewer, 0, 5), u"新消息"_s);
    EXPECT_EQ(Cell(*viewer, 3, 5), Body(0));

    viewer->close();
    // The viewer gives up its use of the cache when it is destroyed, which close alone only
    // schedules.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(info.UseCount(), 1);
    EXPECT_TRUE(info.Loaded()); // kept for the chat window
}

TEST_F(HistoryViewerTest, SearchWalksThroughTheHitsAndStartsOverAfterTheLast)
{
    // Two hits, 46 and 19. In the newest-first list they are at 119 - 46 = 73 and 119 - 19 = 100.
    Write(120, [](int i) { return i == 46 || i == 19 ? u"找到 needle"_s : Body(i); });
    // Nothing passes this manager to the viewer, yet the viewer's toasts are expected in it, so it
    // must exist through all the searches below.
    TRiserWindowMgr toasts { TRiserEnvironment {} };
    TfmMsgHistory* viewer = Open();

    // Newest first: the entry written as 46 is at index 73.
    viewer->Edit1->setText(u" needle "_s);
    // The blanks around the word are dropped. Index 73 is page 2, row 23, and the search position
    // moves to 74, one past the hit, so the next click goes on from there.
    viewer->ToolButton1->click();
    EXPECT_EQ(viewer->CurrentPage, 2);
    EXPECT_EQ(viewer->HistoryGird->currentRow(), 23);
    EXPECT_EQ(viewer->HistoryGird->currentColumn(), 5);
    EXPECT_EQ(viewer->SearchPosition, 74);

    viewer->ToolButton1->click();
    // Index 100 is the first row of page 3, and the position becomes 101.
    EXPECT_EQ(viewer->CurrentPage, 3);
    EXPECT_EQ(viewer->HistoryGird->currentRow(), 0);
    EXPECT_EQ(viewer->SearchPosition, 101);

    viewer->ToolButton1->click();
    // No hit from 101 on, so the position returns to 0 and a toast says so. The next search, which
    // starts at 0 and finds nothing either, gets a different text.
    EXPECT_EQ(viewer->SearchPosition, 0);
    ASSERT_EQ(toasts.Toasts().size(), 1u);
    EXPECT_EQ(toasts.Toasts().back()->labShowContent->text(), LangStr("ChatRecord", "1002_msg"));

    viewer->Edit1->setText(u"Needle"_s); // case counts
    viewer->ToolButton1->click();
    EXPECT_EQ(viewer->SearchPosition, 0);
    EXPECT_EQ(toasts.Toasts().back()->labShowContent->text(), LangStr("ChatRecord", "1003_msg"));
}

TEST_F(HistoryViewerTest, DeletingSelectedRowsRewritesTheFileOldestFirstWithoutThem)
{
    Write(10);
    TfmMsgHistory* viewer = Open();
    // A press in column 0 selects whole rows; rows 3 to 5 of the page.
    emit viewer->HistoryGird->cellPressed(2, 0);
    // The click's own selection, whatever keys the keyboard state holds.
    viewer->HistoryGird->setCurrentCell(2, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Rows 2 to 4 counted from 0 hold bodies 7, 6 and 5 out of the ten.
    viewer->HistoryGird->setRangeSelected(QTableWidgetSelectionRange(2, 0, 4, 5), true);
    // Starts as the opposite of the expected answer, so the check fails if the dialog never came
    // up.
    bool offeredPart = false;
    AnswerDeleteDialog(offeredPart, false);
    viewer->ToolButton3->click();
    EXPECT_TRUE(offeredPart);

    EXPECT_EQ(FileBodies(), (QStringList { Body(0), Body(1), Body(2), Body(3), Body(4), Body(8), Body(9) }));
    ASSERT_EQ(viewer->HistoryGird->rowCount(), 7);
    // Rows 0 and 1 still hold bodies 9 and 8, so the first entry after the gap is body 4.
    EXPECT_EQ(Cell(*viewer, 2, 5), Body(4));
    // The rewrite may not leave its temporary file behind.
    EXPECT_FALSE(QFile::exists(HistoryFilePath(context.RecentCall.PathRecentCall, u"bob"_s) + u".tmp"_s));
}

TEST_F(HistoryViewerTest, DeletingAllRemovesTheFileAndEmptiesTheGrid)
{
    Write(5);
    TfmMsgHistory* viewer = Open();
    bool offeredPart = true;
    AnswerDeleteDialog(offeredPart, true);
    viewer->ToolButton3->click();
    EXPECT_FALSE(offeredPart); // all is the default outside range selection
    EXPECT_FALSE(QFile::exists(HistoryFilePath(context.RecentCall.PathRecentCall, u"bob"_s)));
    EXPECT_EQ(viewer->PageCount, 0);
    EXPECT_EQ(viewer->RowEntry(0), nullptr);

    // Nothing selected: the command does nothing.
    viewer->ToolButton3->click();
    // Reaching this line is part of the check: no answer was queued for this click, so a dialog
    // would have held it.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(HistoryViewerTest, ExportWritesEveryEntryToATextFile)
{
    Write(3);
    TfmMsgHistory* viewer = Open();
    // The name is given without an extension, and the export lands in bob.txt.
    ASSERT_TRUE(viewer->ExportTo(dir.filePath(u"bob"_s)));
    QFile file(dir.filePath(u"bob.txt"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_EQ(text, HistoryExportText(*viewer->Messages, HistoryExportTitles()));
    // The comparison above uses the same function on both sides, so this literal is what pins the
    // titles.
    EXPECT_TRUE(text.startsWith(u"日期          时间"_s));
    EXPECT_LT(text.indexOf(Body(2)), text.indexOf(Body(0)));
}

TEST_F(HistoryViewerTest, OneViewerPerContactClosedWithTheSessionAndItsListenerGone)
{
    Write(1);
    // The guarded pointer turns null when the viewer is destroyed, which is how the test sees it
    // go.
    QPointer<TfmMsgHistory> viewer = Open();
    EXPECT_EQ(Open(), viewer.data());
    // The contact is matched without regard to case, and an empty address opens nothing.
    EXPECT_EQ(ShowMessageHistory(u"BOB@example.net"_s, environment), viewer.data());
    EXPECT_EQ(ShowMessageHistory(QString(), environment), nullptr);

    session->FireEvent(EventSessionDisconnected, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(viewer.isNull());
    EXPECT_EQ(open.Find(u"bob"_s), nullptr);
    // The closed viewer must also leave the registry and release the history cache.
    EXPECT_EQ(histories.GetInfo(u"bob"_s).UseCount(), 0);

    // A viewer closed by the user leaves no listener behind (the sanitizer sees a call into it).
    QPointer<TfmMsgHistory> second = Open();
    // The first pointer is null by now, so this checks that a new viewer was opened.
    ASSERT_NE(second.data(), viewer.data());
    second->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(second.isNull());
    session->FireEvent(EventSessionDisconnected, nullptr);
}

TEST_F(HistoryViewerTest, ClosingTheViewerEndsTheDialogsItRuns)
{
    enum Step { Delete, Export, Overwrite };
    const QString target = dir.filePath(u"bob.txt"_s);
    Write(3);
    for (const Step step : { Delete, Export, Overwrite }) {
        SCOPED_TRACE(int(step));
        ASSERT_TRUE(test::WriteBytes(target, "old"));
        QPointer<TfmMsgHistory> viewer = Open();
        // The delete command does nothing without a selection.
        viewer->SelectRow(0);
        // While the dialog of the step runs, the connection drops: the viewer closes and
        // goes at once, as it does when the nested loop frees it.
        QPointer<QDialog> seen;
        QTimer poll;
        poll.setInterval(0);
        // A repeating timer is needed because the overwrite step passes two dialogs: it accepts
        // the file dialog first and then waits for the question about the existing file.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* files = dynamic_cast<QFileDialog*>(modal);
            if (step == Overwrite && files) {
                files->selectFile(target);
                // Called through the base class because QFileDialog does not make its own done
                // public.
                static_cast<QDialog*>(files)->done(QDialog::Accepted);
                return;
            }
            const bool wanted = (step == Delete && dynamic_cast<TfrmDelHisDlg*>(modal))
                || (step == Export && files) || (step == Overwrite && dynamic_cast<TfrmMessageBoxDlg*>(modal));
            if (!wanted)
                return;
            // Stopped before the event is fired, so the drop happens once per step.
            poll.stop();
            seen = static_cast<QDialog*>(modal);
            session->FireEvent(EventSessionDisconnected, nullptr);
            // Frees the viewer while its own click handler is still on the stack, so the handler
            // may not touch the viewer after the dialog returns.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        poll.start();
        (step == Delete ? viewer->ToolButton3 : viewer->btnOutMssage)->click();
        poll.stop();

        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(viewer.isNull());
        EXPECT_TRUE(seen.isNull());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // A dialog ended this way counts as a refusal: no entry is deleted and the existing target
        // keeps its old content.
        EXPECT_EQ(FileBodies(), (QStringList { Body(0), Body(1), Body(2) }));
        EXPECT_EQ(test::ReadBytes(target), "old");
    }
}

TEST_F(HistoryViewerTest, WebAddressesInAnEntryOpenInTheBrowserAndNothingElseDoes)
{
    Write(1);
    TfmMsgHistory* viewer = Open();
    QList<QUrl> opened;
    // The opener is shared by the whole process and refers to a local list, so it is reset before
    // the test ends.
    SetBrowserOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    // An address starting with www gets http in front of it; the file and javascript links are
    // dropped without a call.
    for (const QString& link : { u"www.example.org/a?b=1"_s, u"https://example.org/x"_s, u"file:///etc/passwd"_s,
             u"javascript:alert(1)"_s, u"mailto:bob@example.org"_s })
        emit viewer->rcdContent->URLClick(link);
    SetBrowserOpener({});
    EXPECT_EQ(opened,
        (QList<QUrl> { QUrl(u"http://www.example.org/a?b=1"_s), QUrl(u"https://example.org/x"_s),
            QUrl(u"mailto:bob@example.org"_s) }));
}

} // namespace
} // namespace rilo
