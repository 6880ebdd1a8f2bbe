/*
 * Checks the free helper functions behind the windows: text conversion, colours, the atom table,
 * window placement, chat preferences and sending over the session. The pure functions are run
 * through tables of input and expected result. The atom table outlives a single call, so its tests
 * clear it before and after. The session tests start offline and call Connect() when they need a
 * line; what goes out is read from sent, replies are fed in with Receive(), and time-outs are
 * reached by moving the simulated clock.
 */
#include "ui/qe_utils.h"

#include "core/silent_abort.h"
#include "support/event_loop.h"
#include "support/gui_application.h"
#include "support/recording_services.h"
#include "support/recording_shell_services.h"
#include "support/session_fixture.h"
#include "support/xml_fixture.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QListWidget>
#include <QPalette>
#include <QScrollBar>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// ---- text ----

TEST(QeUtilsTest, TextBeforeAndSplitByChar)
{
    // The cut is made at the first occurrence, so a.b.c gives a. Text without the separator comes
    // back whole.
    EXPECT_EQ(TextBefore(u"name.ext"_s, u"."_s), u"name"_s);
    EXPECT_EQ(TextBefore(u"a.b.c"_s, u"."_s), u"a"_s);
    EXPECT_EQ(TextBefore(u"plain"_s, u"."_s), u"plain"_s);
    EXPECT_EQ(TextBefore(u"user@host/res"_s, u"/res"_s), u"user@host"_s);

    // Empty fields are kept, including the one after a trailing comma, so n separators give n + 1
    // items. Empty text is the exception and gives no items at all.
    const std::pair<QString, QStringList> splits[] = {
        {u"a,,b,"_s, {u"a"_s, u""_s, u"b"_s, u""_s}},
        {u"a"_s, {u"a"_s}},
        {u","_s, {u""_s, u""_s}},
        {u""_s, {}},
    };
    for (const auto& [text, items] : splits)
        EXPECT_EQ(SplitByChar(text, u','), items) << text.toStdString();
}

TEST(QeUtilsTest, SecondsToTextNamesEachUnit)
{
    // Each unit brings its own leading space, and units of zero are left out: 90061 is 86400 +
    // 3600 + 60 + 1, while 172800 is two days and nothing else. Zero itself still has to say
    // something. A negative number or text that is no number is quoted back unchanged.
    const std::pair<QString, QString> cases[] = {
        {u"3661"_s, u" 1 hour 1 minute 1 second"_s},
        {u"7322"_s, u" 2 hours 2 minutes 2 seconds"_s},
        {u"0"_s, u" 0 seconds"_s},
        {u"1"_s, u" 1 second"_s},
        {u"60"_s, u" 1 minute"_s},
        {u"90061"_s, u" 1 day 1 hour 1 minute 1 second"_s},
        {u"172800"_s, u" 2 days"_s},
        {u"-5"_s, u" unknown last result: -5"_s},
        {u"soon"_s, u" unknown last result: soon"_s},
        {u""_s, u" unknown last result: "_s},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(SecondsToText(seconds), text) << seconds.toStdString();
}

TEST(QeUtilsTest, InsertEmoticonMarkersPutsTheNamesBack)
{
    const test::RecordingEmoticons table;
    // A place p counts positions in the finished text, where each emoticon already put in takes
    // one position. The second one, at 5, therefore goes after 5 - 1 = 4 letters, between d and e.
    const auto el = test::XmlFixture(uR"(<el><e i="3" p="2"/><e i="7" p="5"/></el>)"_s);
    EXPECT_EQ(InsertEmoticonMarkers(u"abcde"_s, &table, el.get()), u"ab/:3cd/:7e"_s);
    EXPECT_EQ(table.calls.Of(u"EmoticonName"_s), (QList<QStringList> { { u"3"_s }, { u"7"_s } }));
    // Without a table there are no names, so a fixed marker holds the place; without an element
    // the text passes through.
    EXPECT_EQ(InsertEmoticonMarkers(u"abcde"_s, nullptr, el.get()), u"ab[I]cd[I]e"_s);
    EXPECT_EQ(InsertEmoticonMarkers(u"abcde"_s, &table, nullptr), u"abcde"_s);

    // After the earlier emoticons are subtracted, a place is held between the last one used and
    // the end of the text: 9 - 1 = 8 is past the five letters and means the end. A place that is
    // no number counts as 0.
    const std::pair<QString, QString> odd[] = {
        // Emoticons before, after and beyond the text.
        {uR"(<el><e i="1" p="0"/><e i="2" p="1"/></el>)"_s, u"/:1/:2abcde"_s},
        {uR"(<el><e i="1" p="5"/><e i="2" p="9"/></el>)"_s, u"abcde/:1/:2"_s},
        // A place before the last one stays at the last one.
        {uR"(<el><e i="1" p="4"/><e i="2" p="1"/></el>)"_s, u"abcd/:1/:2e"_s},
        {uR"(<el><e i="1" p="x"/></el>)"_s, u"/:1abcde"_s},
        {uR"(<el/>)"_s, u"abcde"_s},
    };
    for (const auto& [xml, text] : odd)
        EXPECT_EQ(InsertEmoticonMarkers(u"abcde"_s, &table, test::XmlFixture(xml).get()), text) << xml.toStdString();
}

TEST(QeUtilsTest, ColourValuesAreBgrOrTheDesktopsColours)
{
    test::EnsureGuiApplication();
    const QPalette palette = QGuiApplication::palette();
    // Red is the low byte: 0x99 is red, 0x66 green and 0x33 blue.
    EXPECT_EQ(ColorFromValue(0x00336699), QColor(0x99, 0x66, 0x33));
    // The window background and text of the defaults, not black.
    EXPECT_EQ(ColorFromValue(int(0x80000005u)), palette.color(QPalette::Base));
    // With the high bit set the value is not a colour but a number for one of the desktop's
    // colours, which come from the palette. Read as plain BGR, 0x80000008 would be nearly black.
    EXPECT_EQ(ColorFromValue(int(0x80000008u)), palette.color(QPalette::Text));
    EXPECT_EQ(ColorFromValue(int(0x8000000Fu)), palette.color(QPalette::Button));
    EXPECT_EQ(ColorFromValue(int(0x80000063u)), palette.color(QPalette::Window));
}

TEST(QeUtilsTest, RichEditTextEndsLinesWithCarriageReturns)
{
    test::EnsureGuiApplication();
    // CR LF and the vertical tab each become one CR, and the line end after the last line is
    // dropped.
    EXPECT_EQ(RichEditTextRule(u"a\r\nb\vc\n"_s), u"a\rb\rc"_s);

    QTextEdit edit;
    EXPECT_EQ(GetRichEditText(edit), QString());
    edit.setPlainText(u"first\nsecond"_s);
    // The line separator breaks a line inside a paragraph, unlike the line feed above, which
    // starts a new one. Both must come out as a single CR.
    QTextCursor cursor(edit.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString(QChar::LineSeparator) + u"third"_s);
    EXPECT_EQ(GetRichEditText(edit), u"first\rsecond\rthird"_s);
}

// ---- atoms ----

class AtomTest : public ::testing::Test {
protected:
    // The table is shared by the tests of this program. Texts left in it would shift the numbers,
    // and the test that fills it counts on 0xC000 being free.
    void SetUp() override { ClearAtomTable(); }
    void TearDown() override { ClearAtomTable(); }
    test::RecordingUi ui;
};

TEST_F(AtomTest, TextsAndNumbersRoundTrip)
{
    // Empty text and 0 stand for each other, so 0 can be looked up without an abort.
    EXPECT_EQ(GetTextAtom(QString(), &ui), 0);
    EXPECT_EQ(GetAtomText(0), QString());

    const TAtom away = GetTextAtom(u"away"_s, &ui);
    const TAtom status = GetTextAtom(u"在开会"_s, &ui);
    EXPECT_NE(away, 0);
    EXPECT_NE(away, status);
    EXPECT_EQ(GetTextAtom(u"away"_s, &ui), away);
    // Texts keep their case: another text is another atom.
    EXPECT_NE(GetTextAtom(u"Away"_s, &ui), away);
    EXPECT_EQ(GetAtomText(away), u"away"_s);
    EXPECT_EQ(GetAtomText(status), u"在开会"_s);
    EXPECT_TRUE(ui.calls.IsEmpty());
}

TEST_F(AtomTest, UnknownNumberAbortsSilently)
{
    // The first number lies in the range that is given out but has no text; the second lies below
    // that range. Clearing the table makes a number that was valid just as unknown.
    EXPECT_THROW(GetAtomText(0xC123), ESilentAbort);
    EXPECT_THROW(GetAtomText(5), ESilentAbort);
    const TAtom atom = GetTextAtom(u"dnd"_s, &ui);
    ClearAtomTable();
    EXPECT_THROW(GetAtomText(atom), ESilentAbort);
    EXPECT_TRUE(ui.calls.IsEmpty());
}

TEST_F(AtomTest, TextTheTableCannotHoldIsToastedAndAborts)
{
    // The limit is 255 characters, and the longest text allowed must still fit. The refused text
    // is shown in full in the toast before the abort.
    const QString longest(255, u'x');
    EXPECT_NE(GetTextAtom(longest, &ui), 0);
    const QString tooLong(256, u'x');
    EXPECT_THROW(GetTextAtom(tooLong, &ui), ESilentAbort);
    EXPECT_EQ(ui.calls, (std::vector<test::Call>{{u"ShowRiser"_s, {u"不能转为原子的字符串: "_s + tooLong}}}));

    // Full: every number from 0xC000 to 0xFFFF is taken.
    ClearAtomTable();
    ui.calls.Clear();
    // Numbers are given out in order, so the loop's 0x4000 = 16384 texts end at 0xC000 + 16383 =
    // 0xFFFF. The assertion stops at the first wrong number instead of reporting thousands.
    for (int i = 0; i < 0x4000; ++i)
        ASSERT_EQ(GetTextAtom(QString::number(i), &ui), 0xC000 + i);
    EXPECT_EQ(GetAtomText(0xFFFF), u"16383"_s);
    EXPECT_THROW(GetTextAtom(u"one more"_s, &ui), ESilentAbort);
    EXPECT_EQ(ui.calls, (std::vector<test::Call>{{u"ShowRiser"_s, {u"不能转为原子的字符串: one more"_s}}}));
    // What it holds is still found.
    EXPECT_EQ(GetTextAtom(u"42"_s, &ui), 0xC000 + 42);
}

// ---- windows and lists ----

TEST(QeUtilsTest, CenteredBoundsKeepTheFormOnTheScreen)
{
    // The form is centred on the main window, then held 10 pixels inside the screen's edges. A
    // form larger than the screen is first cut to two thirds of it: 768 gives 512, 1024 gives 683.
    const QSize screen(1024, 768);
    struct TCase {
        const char* name;
        QSize form;
        QRect main;
        QRect bounds;
    };
    // Halves are cut to whole pixels: in the second row 300 + 401 / 2 - 201 / 2 is 300 + 200 - 100
    // = 400. At the right edge 850 would run over, so left is 1024 - 300 - 10 = 714. On the left
    // the limit is 10 past the main window's own left edge, hence 30 for a window at 20.
    const TCase cases[] = {
        {"centred", {200, 100}, {300, 200, 400, 300}, {400, 300, 200, 100}},
        {"odd sizes", {201, 101}, {300, 200, 401, 301}, {400, 300, 201, 101}},
        {"above the top", {200, 400}, {0, 0, 200, 100}, {10, 10, 200, 400}},
        {"main window low on the left", {300, 200}, {20, 700, 100, 60}, {30, 558, 300, 200}},
        {"right edge", {300, 200}, {900, 300, 200, 100}, {714, 250, 300, 200}},
        {"taller than the screen", {200, 900}, {400, 300, 200, 100}, {400, 94, 200, 512}},
        {"wider than the screen", {2000, 100}, {100, 300, 800, 100}, {159, 300, 683, 100}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CenteredBounds(c.form, c.main, screen), c.bounds) << c.name;
}

TEST(QeUtilsTest, CenterOnMainWindowMovesTheForm)
{
    test::EnsureGuiApplication();
    test::RecordingShellWindow services;
    QWidget form;
    form.resize(200, 100);
    form.move(5, 5);
    CenterOnMainWindow(form, &services);
    EXPECT_EQ(form.pos(), QPoint(5, 5)) << "no main window yet";

    QWidget main;
    main.setGeometry(200, 150, 300, 200);
    main.show();
    services.mainWindow = &main;
    CenterOnMainWindow(form, &services);
    // The outer frame counts, not the client area, and its size depends on the platform, so the
    // expected place is worked out from the shown window.
    const QRect frame = main.frameGeometry();
    EXPECT_EQ(form.size(), QSize(200, 100));
    EXPECT_EQ(form.pos(), QPoint(frame.left() + frame.width() / 2 - 100, frame.top() + frame.height() / 2 - 50));
}

TEST(QeUtilsTest, ForceForegroundWindowRestoresAndActivates)
{
    test::EnsureGuiApplication();
    EXPECT_FALSE(ForceForegroundWindow(nullptr));
    QWidget first;
    QWidget second;
    first.show();
    second.show();
    second.showMinimized();
    // Window states change through the event loop, so the test pumps events until the state is
    // reached before it goes on.
    ASSERT_TRUE(test::PumpUntil([&] { return second.isMinimized(); }));
    EXPECT_TRUE(ForceForegroundWindow(&first));
    EXPECT_TRUE(test::PumpUntil([&] { return first.isActiveWindow(); }));

    // The result is not checked for a minimized window, whose activation may arrive later; it must
    // be restored at once and become active after some events.
    ForceForegroundWindow(&second);
    EXPECT_FALSE(second.isMinimized());
    EXPECT_TRUE(test::PumpUntil([&] { return second.isActiveWindow(); }));
    EXPECT_TRUE(ForceForegroundWindow(&second));
}

TEST(QeUtilsTest, ListBoxScrollsToItsWidestItem)
{
    test::EnsureGuiApplication();
    QListWidget list;
    list.resize(80, 120);
    QFont font = list.font();
    font.setPointSize(14);
    list.setFont(font);
    list.addItems({u"short"_s, u"a much longer item than the box can show"_s, u"mid item"_s});
    list.show();
    // The extent is the widest item in the list's own font plus 2, so an empty list gives 2. The
    // scroll bar takes up its range later, during layout.
    const int extent = SetListBoxHorizontalExtent(list);
    EXPECT_EQ(extent, QFontMetrics(font).horizontalAdvance(u"a much longer item than the box can show"_s) + 2);
    ASSERT_TRUE(test::PumpUntil([&] { return list.horizontalScrollBar()->maximum() > 0; }));

    QListWidget empty;
    EXPECT_EQ(SetListBoxHorizontalExtent(empty), 2);
}

// ---- preferences ----

class QeUtilsSessionTest : public test::SessionFixture {
protected:
    // The base SetUp has to be called by hand because this one overrides it. The session is made
    // but stays offline until a test calls Connect().
    void SetUp() override
    {
        SessionFixture::SetUp();
        LoadLanguageStrings(QString(), 936);
        MakeSession();
        UseRecordingAuth();
    }
    void TearDown() override
    {
        FreeLanguageStrings();
        SessionFixture::TearDown();
    }
};

TEST_F(QeUtilsSessionTest, ChatFontFollowsThePreferences)
{
    test::EnsureGuiApplication();
    TPrefController& prefs = session->Prefs();
    TChatFont font;
    // Set beforehand to show that loading clears a style the preferences do not ask for.
    font.Font.setStrikeOut(true);
    LoadChatFontFromPrefs(prefs, font);
    EXPECT_EQ(font.Font.family(), u"宋体"_s);
    EXPECT_EQ(font.Font.pointSize(), 9);
    EXPECT_EQ(font.Color, QColor(0, 0, 0));
    EXPECT_FALSE(font.Font.bold() || font.Font.italic() || font.Font.underline() || font.Font.strikeOut());
    EXPECT_EQ(font.Charset, 0);

    prefs.BeginUpdate();
    prefs.SetString(u"font_name"_s, u"Noto Sans"_s);
    prefs.SetInt(u"font_size"_s, 12);
    prefs.SetInt(u"font_color"_s, 0x0080FF); // $00BBGGRR
    prefs.SetInt(u"font_charset"_s, 134);
    prefs.SetBool(u"font_bold"_s, true);
    prefs.SetBool(u"font_underline"_s, true);
    prefs.EndUpdate();
    LoadChatFontFromPrefs(prefs, font);
    EXPECT_EQ(font.Font.family(), u"Noto Sans"_s);
    EXPECT_EQ(font.Font.pointSize(), 12);
    EXPECT_EQ(font.Color, QColor(0xFF, 0x80, 0x00));
    EXPECT_EQ(font.Charset, 134);
    EXPECT_TRUE(font.Font.bold());
    EXPECT_FALSE(font.Font.italic());
    EXPECT_TRUE(font.Font.underline());

    // A charset of 0 keeps the one the font had.
    prefs.SetInt(u"font_charset"_s, 0);
    LoadChatFontFromPrefs(prefs, font);
    EXPECT_EQ(font.Charset, 134);
}

TEST_F(QeUtilsSessionTest, RemoveReservedGroupsDropsTheClientsOwnGroups)
{
    // The offline group is listed twice on purpose: the first is removed and the second stays.
    QStringList groups{u"朋友"_s, u"地址簿"_s, u"其他联系人"_s, u"脱机"_s, u"其他服务"_s, u"同事"_s, u"脱机"_s};
    RemoveReservedGroups(session->Prefs(), groups);
    // One of each goes.
    EXPECT_EQ(groups, (QStringList{u"朋友"_s, u"同事"_s, u"脱机"_s}));

    // The reserved name follows the preference and is matched without regard to case. Once it is
    // changed, the former default name is an ordinary group and stays.
    session->Prefs().SetString(u"roster_transport_grp"_s, u"Gateways"_s);
    groups = QStringList{u"gateways"_s, u"Friends"_s, u"其他服务"_s};
    RemoveReservedGroups(session->Prefs(), groups);
    EXPECT_EQ(groups, (QStringList{u"Friends"_s, u"其他服务"_s}));
}

TEST_F(QeUtilsSessionTest, ChatWindowHasControllerWhileItsChatIsListed)
{
    test::RecordingChatWindow window;
    test::RecordingChatWindow other;
    EXPECT_FALSE(ChatWindowHasController(session.get(), &window));
    TChatController* chat = session->ChatList().AddChat(u"bob@example.net/pc"_s);
    chat->SetWindow(&window);
    EXPECT_TRUE(ChatWindowHasController(session.get(), &window));
    EXPECT_FALSE(ChatWindowHasController(session.get(), &other));
    EXPECT_FALSE(ChatWindowHasController(session.get(), nullptr));
    EXPECT_FALSE(ChatWindowHasController(nullptr, &window));

    // The answer depends on the chat list: the window still exists, but no listed chat holds it
    // any more.
    session->ChatList().Delete(session->ChatList().IndexOfKey(session->ChatList().Strings(0)));
    EXPECT_FALSE(ChatWindowHasController(session.get(), &window));
}

TEST_F(QeUtilsSessionTest, SendTagIfConnectedLeavesTheElementWhenOffline)
{
    // The element is passed by reference to its owner. It is taken, leaving tag null, once it is
    // really sent; on failure the caller keeps it and may try again.
    auto tag = std::make_unique<TXMLTag>(u"presence"_s);
    EXPECT_FALSE(SendTagIfConnected(nullptr, tag));
    EXPECT_FALSE(SendTagIfConnected(session.get(), tag));
    ASSERT_NE(tag, nullptr);

    Connect();
    EXPECT_TRUE(SendTagIfConnected(session.get(), tag));
    EXPECT_EQ(tag, nullptr);
    EXPECT_EQ(sent, QStringList{u"<presence/>"_s});
}

TEST_F(QeUtilsSessionTest, IqGetQueryRepliesGoToTheCallbackOrTheMainWindow)
{
    test::RecordingShellWindow services;
    Connect();
    QStringList replies;
    SendIqGetQuery(*session, u"bob@example.net/pc"_s, u"jabber:iq:version"_s,
        [&](const QString& event, TXMLTag* tag) { replies.append(event + u' ' + (tag ? tag->GetAttr(u"id"_s) : QString())); },
        &services);
    ASSERT_EQ(sent.size(), 1);
    // The id is made up anew for each request, so it is read back from what was sent and used to
    // address the reply.
    const auto request = test::XmlFixture(sent.at(0));
    const QString id = request->GetAttr(u"id"_s);
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(sent.at(0),
        uR"(<iq id="%1" to="bob@example.net/pc" type="get"><query xmlns="jabber:iq:version"/></iq>)"_s.arg(id));
    Receive(uR"(<iq from="bob@example.net/pc" id="%1" type="result"/>)"_s.arg(id));
    EXPECT_EQ(replies, QStringList{u"xml "_s + id});

    // Without a callback the main window's handler gets the reply, or the time-out.
    SendIqGetQuery(*session, u"example.net"_s, u"jabber:iq:time"_s, {}, &services);
    SendIqGetQuery(*session, u"carol@example.net"_s, u"jabber:iq:last"_s, {}, &services);
    ASSERT_EQ(sent.size(), 3);
    const QString timeId = test::XmlFixture(sent.at(1))->GetAttr(u"id"_s);
    Receive(uR"(<iq from="example.net" id="%1" type="result"/>)"_s.arg(timeId));
    ASSERT_EQ(services.calls.Count(u"IqResult"_s), 1);
    EXPECT_EQ(services.calls.Of(u"IqResult"_s).at(0).at(0), u"xml"_s);
    EXPECT_TRUE(services.calls.Of(u"IqResult"_s).at(0).at(1).startsWith(u"<iq"_s));
    // The request to carol waits 300 seconds: nothing at 299, the time-out one second later. The
    // request for the time was answered and must not time out as well.
    clock.Seconds(299);
    EXPECT_EQ(services.calls.Count(u"IqResult"_s), 1);
    clock.Seconds(1);
    ASSERT_EQ(services.calls.Count(u"IqResult"_s), 2);
    EXPECT_EQ(services.calls.Of(u"IqResult"_s).at(1), (QStringList{u"timeout"_s, u"-"_s}));

    // Without either nothing waits, and nothing is left behind.
    const int held = session->Requests().Count();
    SendIqGetQuery(*session, u"dave@example.net"_s, u"jabber:iq:version"_s, {}, nullptr);
    EXPECT_EQ(sent.size(), 4);
    EXPECT_EQ(session->Requests().Count(), held);
}

TEST(QeUtilsTest, IdleSourceAndConsoleGoThroughTheMainWindow)
{
    TLastInputInfo info;
    // Both a missing main window and one without an idle source give false, and info is not to be
    // used then.
    EXPECT_FALSE(GetLastInputInfoProc(nullptr, info));
    test::RecordingShellWindow services;
    EXPECT_FALSE(GetLastInputInfoProc(&services, info));
    services.hasIdleSource = true;
    services.lastInput = 123456;
    EXPECT_TRUE(GetLastInputInfoProc(&services, info));
    EXPECT_EQ(info.Time, 123456u);

    DebugLogText(nullptr, u"lost"_s);
    DebugLogText(&services, u"Using the idle source"_s);
    EXPECT_EQ(services.calls.Of(u"DebugLog"_s), QList<QStringList>{{u"Using the idle source"_s}});
}

} // namespace
} // namespace rilo
