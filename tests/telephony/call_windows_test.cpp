/*
 * Drives the recent-call and call-record windows without showing them, reading their labels, combo
 * box and grid directly and sending mouse events to single labels. CallWindowsTest gives the
 * windows a fresh temporary folder and callbacks that collect notices and requested calls in
 * vectors, so no real call is placed. CallRecordSessionTest adds a connected session, on which the
 * record window's loading and closing depend. What the windows write goes through the same file
 * classes that the tests use to prepare or change data behind a window's back.
 */
#include "telephony/call_windows.h"

#include "telephony_test_support.h"
#include "platform/system_text.h"
#include "support/code_page_scope.h"
#include "support/session_fixture.h"
#include "support/widget_events.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// The six arguments of one requested call. The defaulted comparison covers all of them, so swapped
// texts or flags fail a test.
struct TCall {
    QString number, dtmf, name, jid;
    bool isBook, isWebCard;
    bool operator==(const TCall&) const = default;
};

class CallWindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadLanguageStrings(QString(), 936); }
    static void TearDownTestSuite() { FreeLanguageStrings(); }

    CallWindowsTest()
    {
        // Session is left unset in this fixture; the session test further down fills it in.
        services.Files.ProgramFolder = folder.path();
        services.Files.UserName = [] { return u"100001001"_s; };
        services.Files.Toast = [this](const QString& text) { toasts.push_back(text); };
        services.Files.FreeSpace = [this](const QString&) { return freeSpace; };
        services.Files.Now = [] { return QDateTime(QDate(2026, 12, 17), QTime(8, 5, 9)); };
        // Stands in for the phone: a click ends here as one more element of calls, which tests
        // count and compare.
        services.StartPhoneCall = [this](const QString& number, const QString& dtmf, const QString& name,
                                      const QString& jid, bool isBook, bool isWebCard) {
            calls.push_back({ number, dtmf, name, jid, isBook, isWebCard });
        };
    }

    // The texts of the visible labels.
    static QStringList Shown(const TfrmRecentCall& form)
    {
        QStringList texts;
        for (QLabel* label : form.lRecentCall) {
            // The form is never shown, so isVisible would be false for every label; isVisibleTo
            // tells whether the label would appear once the form did.
            if (label->isVisibleTo(&form))
                texts.append(label->text());
        }
        return texts;
    }

    QTemporaryDir folder;
    qint64 freeSpace = 1 << 30;
    std::vector<QString> toasts;
    std::vector<TCall> calls;
    TCallWindowServices services;
};

// Entries run newest first and the row numbers carry on across pages, so the second page starts
// with "6.n6" and the third holds just "11.n1".
TEST_F(CallWindowsTest, ElevenEntriesShowFiveFiveAndOneWithPagingOnEveryPage)
{
    TfrmRecentCall form(services);
    for (int i = 1; i <= 11; ++i)
        form.AddEntry(u"n%1"_s.arg(i), QString::number(i), {}, u"j%1"_s.arg(i), false, false);
    const QStringList pages[] = {
        { u"1.n11"_s, u"2.n10"_s, u"3.n9"_s, u"4.n8"_s, u"5.n7"_s },
        { u"6.n6"_s, u"7.n5"_s, u"8.n4"_s, u"9.n3"_s, u"10.n2"_s },
        { u"11.n1"_s },
    };
    // Down is clicked three times though there are two pages to move to; the third click has to
    // leave the form on page 2.
    for (int page = 0; page < 3; ++page) {
        EXPECT_EQ(form.Page(), page);
        EXPECT_EQ(Shown(form), pages[page]);
        EXPECT_TRUE(form.Up->isVisibleTo(&form));
        EXPECT_TRUE(form.Down->isVisibleTo(&form));
        form.DownClick();
    }
    EXPECT_EQ(form.Page(), 2); // no page after the last
    form.UpClick();
    EXPECT_EQ(Shown(form), pages[1]);
}

// The first label doubles as the notice when there are no entries. It is disabled, so a mouse
// release on it must not start a call.
TEST_F(CallWindowsTest, AnEmptyListShowsItsNoticeDisabledAndNoPaging)
{
    TfrmRecentCall form(services);
    EXPECT_EQ(Shown(form), QStringList { LangStr("RecentCall", "1680_msg") });
    EXPECT_FALSE(form.lRecentCall[0]->isEnabled());
    EXPECT_FALSE(form.Image[0]->isVisibleTo(&form));
    EXPECT_FALSE(form.Up->isVisibleTo(&form));
    test::SendMouse(*form.lRecentCall[0], QEvent::MouseButtonRelease);
    EXPECT_TRUE(calls.empty());
}

// The cut counts the row number too: "1." and the first six characters of the name make eight,
// followed by the dots. A text of exactly eight characters stays whole.
TEST_F(CallWindowsTest, ATooWideNameIsShortenedWithTheFullTextAsHint)
{
    TfrmRecentCall form(services);
    const QString name = u"非常非常长的联系人名字超过标签宽度"_s;
    form.AddEntry(name, u"1"_s, {}, u"j"_s, false, false);
    EXPECT_EQ(form.lRecentCall[0]->text(), (u"1."_s + name).left(8) + u"..."_s);
    EXPECT_EQ(form.lRecentCall[0]->toolTip(), u"1."_s + name);
    EXPECT_EQ(TfrmRecentCall::ShortenRecentName(u"12345678"_s), u"12345678"_s);
}

// Of seven entries the second page shows "6.n2" and "7.n1", so its second label is the entry added
// first. The book and web card flags are set on different entries, so taking the wrong row or
// swapping the flags would fail.
TEST_F(CallWindowsTest, ClickingAnEntryCallsItAgainWithItsSixArguments)
{
    TfrmRecentCall form(services);
    for (int i = 1; i <= 7; ++i)
        form.AddEntry(u"n%1"_s.arg(i), QString::number(i), u"#%1"_s.arg(i), u"j%1"_s.arg(i), i == 1, i == 2);
    form.DownClick();
    // A release alone is enough to start the call; no press is sent before it.
    test::SendMouse(*form.lRecentCall[1], QEvent::MouseButtonRelease);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (TCall { u"1"_s, u"#1"_s, u"n1"_s, u"j1"_s, true, false }));
}

TEST_F(CallWindowsTest, AReloadShowsWhatAnotherWindowWrote)
{
    TfrmRecentCall form(services);
    // A separate list writes the file while the form keeps the entries it has in memory, hence the
    // false Exists until the reload message.
    TRecentCallList(services.Files).AddEntry(u"x"_s, u"9"_s, {}, u"x"_s, false, false);
    EXPECT_FALSE(form.Exists(u"x"_s, u"9"_s, {}));
    form.wmUpdateRecentCall();
    EXPECT_TRUE(form.Exists(u"x"_s, u"9"_s, {}));
    EXPECT_EQ(Shown(form), QStringList { u"1.x"_s });
}

// The events are added with modes 0, 1 and 2 in that order, so a row's index is also its mode.
// Column 0 carries just a colour; time, mode and name follow.
TEST_F(CallWindowsTest, RecordWindowShowsANumbersEventsWithTheirColours)
{
    TfrmRecordCall form(services);
    form.AddRecord(u"400"_s, u"张 三"_s, 0);
    form.AddRecord(u"400"_s, u"张 三"_s, 1);
    form.AddRecord(u"400"_s, u"张 三"_s, 2);
    form.ShowNumber(u"400"_s);
    EXPECT_EQ(form.cbPhone->currentText(), u"400"_s);
    ASSERT_EQ(form.StringGrid->rowCount(), 3);
    const QString time = TCallRecordFile::TimeText(services.Files.Now());
    const QColor colours[] = { Qt::cyan, Qt::green, Qt::red };
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(form.StringGrid->item(row, 0)->background().color(), colours[row]);
        EXPECT_EQ(form.StringGrid->item(row, 1)->text(), time);
        EXPECT_EQ(form.StringGrid->item(row, 2)->text(), TCallRecordFile::ModeText(row));
        EXPECT_EQ(form.StringGrid->item(row, 3)->text(), u"张_三"_s);
    }

    // A number without records is added to the list and shows nothing.
    form.ShowNumber(u"500"_s);
    EXPECT_EQ(form.cbPhone->count(), 2);
    EXPECT_EQ(form.StringGrid->rowCount(), 0);

    form.ClearView();
    EXPECT_EQ(form.cbPhone->count(), 0);
    EXPECT_EQ(form.StringGrid->rowCount(), 0);
}

// The extension is added even to a name that has it, so "calls.txt" becomes "calls.txt.txt". The
// single row gives four lines, the first empty because the colour cell has no text.
TEST_F(CallWindowsTest, ExportAlwaysAppendsTxtAndWritesEachCellOnALine)
{
    // Holds the code page at 936 for the whole test, so the exported bytes and the expected ones
    // from WideToAnsi are converted alike.
    const test::CodePageScope codePage(936);
    TfrmRecordCall form(services);
    form.AddRecord(u"400"_s, u"张三"_s, 0);
    form.ShowNumber(u"400"_s);
    const QString time = TCallRecordFile::TimeText(services.Files.Now());
    for (const QString& chosen : { folder.path() + u"/calls"_s, folder.path() + u"/calls.txt"_s }) {
        ASSERT_TRUE(form.ExportTo(chosen));
        QFile file(chosen + u".txt"_s);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << chosen.toStdString();
        EXPECT_EQ(file.readAll(), WideToAnsi(u"\r\n"_s + time + u"\r\n呼叫\r\n张三\r\n"_s));
    }
    freeSpace = 0;
    EXPECT_FALSE(form.ExportTo(folder.path() + u"/more"_s));
    // One notice in all: the two successful exports gave none, and the refused one left no file
    // behind.
    EXPECT_EQ(toasts, std::vector<QString> { LangStr("RecordCall", "1606_fac") });
    EXPECT_FALSE(QFile::exists(folder.path() + u"/more.txt"_s));
}

} // namespace
} // namespace rilo

namespace rilo {
namespace {

class CallRecordSessionTest : public test::SessionFixture {
protected:
    static void SetUpTestSuite() { LoadLanguageStrings(QString(), 936); }
    static void TearDownTestSuite() { FreeLanguageStrings(); }
};

TEST_F(CallRecordSessionTest, LoadsTheNumbersOnceWhileConnectedAndClosesWhenTheSessionEnds)
{
    // Has to come first, because the UserName callback below dereferences the session.
    MakeConnectedSession();
    QTemporaryDir programFolder;
    TCallWindowServices services;
    services.Files.ProgramFolder = programFolder.path();
    services.Files.UserName = [this] { return session->GetUsername(); };
    services.Session = [this] { return session.get(); };
    // Three events for two numbers are on disk before the window exists, so it has something to
    // load when it is built.
    TCallRecordFile records(services.Files);
    ASSERT_TRUE(records.AddRecord(u"400"_s, u"甲"_s, 0));
    ASSERT_TRUE(records.AddRecord(u"500"_s, u"乙"_s, 0));
    ASSERT_TRUE(records.AddRecord(u"400"_s, u"甲"_s, 1));

    // The window is deleted by its own reaction to the session's end, so the test holds a
    // QPointer, which turns null then, and does not delete it.
    QPointer<TfrmRecordCall> form = new TfrmRecordCall(services);
    // No LoadNumbers call comes before this: construction with a connected session already loads
    // the numbers and shows the first one's two events.
    ASSERT_EQ(form->cbPhone->count(), 2);
    EXPECT_EQ(form->cbPhone->currentText(), u"400"_s);
    EXPECT_EQ(form->StringGrid->rowCount(), 2);
    // Loaded once: numbers written since show only after ClearView.
    ASSERT_TRUE(records.AddRecord(u"600"_s, u"丙"_s, 0));
    form->LoadNumbers();
    EXPECT_EQ(form->cbPhone->count(), 2);
    // Clearing empties the view and lets the next LoadNumbers read the file again, which now
    // brings 400, 500 and 600.
    form->ClearView();
    form->LoadNumbers();
    EXPECT_EQ(form->cbPhone->count(), 3);

    session->FireEvent(u"/session/disconnected"_s, nullptr);
    // Deferred deletes wait for an event loop, and none runs here; without this call the window
    // would still exist at the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}

} // namespace
} // namespace rilo
