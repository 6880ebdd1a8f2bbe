/*
 * Feeds chat messages, broadcasts, system lines and presence lines to the display functions and
 * reads the outcome back from a real rich edit: its text, character attributes, pictures and
 * scroll position. Each test gets its own display object, view and preferences from the fixture,
 * sets what it needs, calls a display function and looks at the view. New lines are appended to
 * what the view holds, so a test clears it between cases that count from 0. A picture takes up one
 * character, U+FFFC, in the view's text and a line ends in a single \r, and the expected positions
 * rest on both.
 */
#include "conversations/message_display.h"

#include "conversations/rich_edit/qe_rich_edit.h"
#include "core/jabber_message.h"
#include "core/xml_tag.h"
#include "support/code_page_scope.h"
#include "support/gui_application.h"
#include "support/pref_fixture.h"
#include "support/xml_fixture.h"
#include "text/language_strings.h"
#include "ui/qe_utils.h"

#include <QScrollBar>

#include <utility>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

const QChar kPicture(0xFFFC);

// A picture as the view should report it. The position is its character index in the whole text,
// header included. The user value is the i of the e element that asked for the picture, and 0 for
// a picture made from a typed code, whatever its index in the list.
struct ExpectedPicture {
    int position;
    int userValue;
    TEmoticon picture;
};

class MessageDisplayTest : public test::PrefFixture {
protected:
    void SetUp() override
    {
        PrefFixture::SetUp();
        LoadLanguageStrings(QString(), 936);
        prefs = Open();
        // With the time stamp off the text starts with the header, so positions can be counted
        // from 0. A test that wants the stamp turns it on again.
        prefs->SetBool(u"timestamp"_s, false);
        // Small enough that forty short lines do not fit, which the scrolling test depends on.
        view.resize(300, 120);
        // As the chat window sets its views up.
        view.SetDefAttributes(TCharAttributes(u"宋体"_s, 9, Qt::black));
    }
    void TearDown() override
    {
        prefs.reset();
        FreeLanguageStrings();
        PrefFixture::TearDown();
    }

    std::unique_ptr<TJabberMessage> Message(const QString& nick, const QString& body, bool outgoing = false)
    {
        auto message = std::make_unique<TJabberMessage>();
        message->nick = nick;
        message->SetBody(body);
        message->outgoing = outgoing;
        // A fixed time, so that the stamp is known to be "[2026-12-17 3:05 PM]".
        message->time = QDateTime(QDate(2026, 12, 17), QTime(15, 5));
        return message;
    }

    // Reads the attributes of one character by selecting it. The selection stays there afterwards,
    // so a check that depends on the caret has to set it again.
    TCharAttributes At(int position)
    {
        view.SetSel(position, 1);
        return view.SelAttributes();
    }

    void ExpectPictures(const std::vector<ExpectedPicture>& expected)
    {
        // A failed ASSERT leaves only this helper, not the test that called it. It keeps the loop
        // from asking for pictures the view does not have.
        ASSERT_EQ(view.PictureCount(), static_cast<int>(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            const TPictureObject object = view.Picture(static_cast<int>(i));
            EXPECT_EQ(object.position, expected[i].position);
            EXPECT_EQ(object.userValue, expected[i].userValue);
            const QImage wanted = display.Picture(expected[i].picture);
            ASSERT_FALSE(wanted.isNull());
            // QImage counts two images of different formats as unequal even if they look the same,
            // so both sides are brought to one format first.
            EXPECT_EQ(object.image.convertToFormat(QImage::Format_ARGB32),
                wanted.convertToFormat(QImage::Format_ARGB32));
        }
    }

    test::CodePageScope codePage { 936 };
    std::unique_ptr<TPrefController> prefs;
    // Members are initialised in the order they are declared, so this has to stay above the
    // display and the view: a widget cannot be made before the application object exists. The
    // comma expression is only there to make the call at that moment.
    const bool guiReady = (test::EnsureGuiApplication(), true);
    TMessageDisplay display;
    TQeRichEdit view;
};

TEST_F(MessageDisplayTest, FormattedMessagesShowHeaderBodyFontAndPicturesWhereTheSenderHadThem)
{
    const QString header = u"张三 说：\r"_s;
    // The header has six characters including its \r, so the body starts at 6 and a picture with
    // p="1" is expected at 7.
    const int bodyStart = static_cast<int>(header.size());
    // A p counts in the finished text, pictures included: "ab" with pictures at 1 and 3 becomes a,
    // picture, b, picture, although 3 lies past the end of "ab" itself. An ftc number has red in
    // its lowest byte, so 255 is pure red and 32768, which is 0x8000, is the green (0, 128, 0). A
    // missing ft attribute leaves the default, as the face does in the clamping cases.
    const struct {
        const char* name;
        bool outgoing;
        QString body;
        QString x; // the x element holding ft and el
        QString text; // the view's text after the header
        QColor headerColor;
        TCharAttributes bodyFont;
        std::vector<ExpectedPicture> pictures;
    } cases[] = {
        { "pictures at their positions", false, u"ab"_s,
            uR"(<x><el c="2"><e i="0" p="1" t="1"/><e i="5" p="3" t="0"/></el><ft ftn="宋体" fts="9" ftc="0"/></x>)"_s,
            u"a\uFFFCb\uFFFC\r"_s, QColor(255, 0, 0), TCharAttributes(u"宋体"_s, 9, Qt::black),
            { { bodyStart + 1, 0, { TEmoticonImageList::Msn, 0 } },
                { bodyStart + 3, 5, { TEmoticonImageList::Msn, 5 } } } },
        { "own message in the peer's font", true, u"  你好  "_s,
            uR"(<x><el c="0"/><ft ftc="255" ftn="黑体" fts="12" ftsb="false" ftsl="true"/></x>)"_s,
            u"你好\r"_s, QColor(0, 0, 255), [] {
                // The fourth argument is bold. It is expected here although ftsb says "false", so
                // reading that value as a plain boolean would fail this case. The blanks around
                // the body are expected to be gone too.
                TCharAttributes font(u"黑体"_s, 12, QColor(255, 0, 0), true);
                font.underline = true;
                return font;
            }(),
            {} },
        { "absurd sizes are clamped", false, u"big"_s,
            uR"(<x><el c="0"/><ft fts="5000" ftc="32768"/></x>)"_s, u"big\r"_s, QColor(255, 0, 0),
            TCharAttributes(u"宋体"_s, kMaxPeerFontSize, QColor(0, 128, 0)), {} },
        { "tiny sizes are clamped", false, u"small"_s, uR"(<x><el c="0"/><ft fts="1"/></x>)"_s, u"small\r"_s,
            QColor(255, 0, 0), TCharAttributes(u"宋体"_s, kMinPeerFontSize, Qt::black), {} },
        { "pictures from outside the table or the text are skipped", false, u"xy"_s,
            uR"(<x><el c="3"><e i="999" p="0" t="0"/><e i="2" p="40" t="0"/><e i="3" p="2" t="0"/></el><ft/></x>)"_s,
            u"xy\uFFFC\r"_s, QColor(255, 0, 0), TCharAttributes(u"宋体"_s, 9, Qt::black),
            { { bodyStart + 2, 3, { TEmoticonImageList::Msn, 3 } } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.clear();
        const auto x = test::XmlFixture(c.x);
        const auto message = Message(u"张三"_s, c.body, c.outgoing);
        DisplayFormattedMessage(display, *prefs, *message, view, x->FirstChild(u"ft"_s), x->FirstChild(u"el"_s));
        EXPECT_EQ(view.Text(), header + c.text);
        EXPECT_EQ(At(0).color, c.headerColor);
        // The header stands at the margin and only the body paragraph is indented, by 9 as checked
        // further down.
        EXPECT_EQ(view.ParaStartIndent(), 0);
        // The body font is compared field by field, so a difference in an attribute not named here
        // goes unnoticed.
        const TCharAttributes body = At(bodyStart);
        EXPECT_EQ(body.face, c.bodyFont.face);
        EXPECT_EQ(body.size, c.bodyFont.size);
        EXPECT_EQ(body.color, c.bodyFont.color);
        EXPECT_EQ(body.bold, c.bodyFont.bold);
        EXPECT_EQ(body.underline, c.bodyFont.underline);
        view.SetSel(bodyStart, 0);
        EXPECT_EQ(view.ParaStartIndent(), 9);
        ExpectPictures(c.pictures);
        // The next message starts from the default body font.
        view.SetSel(view.TextLength(), 0);
        EXPECT_EQ(view.SelAttributes(), TCharAttributes(u"宋体"_s, 9, Qt::black));
    }
}

TEST_F(MessageDisplayTest, AMessageOfAnotherClientShowsAsPlainTextInTheDefaultFormat)
{
    // As slixmpp and other standard clients send it: no formatting extension at all; and one
    // with ft but no el.
    const QString stanzas[] = {
        uR"(<message xml:lang="en" to="alice@example.net/home" from="bob@example.net/slixmpp" type="chat" id="1a2b"><body>你好 :) 看 http://example.com</body></message>)"_s,
        uR"(<message type="chat" from="bob@example.net/x"><body>你好 :) 看 http://example.com</body><x xmlns="jabber:x:event"><ft fts="30" ftsb="true"/></x></message>)"_s,
    };
    for (const QString& xml : stanzas) {
        SCOPED_TRACE(xml.toStdString());
        view.clear();
        DisplayReceivedChatMessage(display, *prefs, *test::XmlFixture(xml), u"bob"_s, view);
        const QString header = u"bob 说：\r"_s;
        // The ":)" stays as typed, although InsertTextWithEmoticons would turn it into a picture.
        // In the second stanza the size 30 and the bold of ft have no effect, because there is no
        // el beside it.
        EXPECT_EQ(view.Text(), header + u"你好 :) 看 http://example.com\r"_s);
        EXPECT_EQ(At(static_cast<int>(header.size())), TCharAttributes(u"宋体"_s, 9, Qt::black));
        EXPECT_EQ(view.PictureCount(), 0);
    }
}

TEST_F(MessageDisplayTest, TheTimeStampIsGreyAndFollowsItsPreference)
{
    prefs->SetBool(u"timestamp"_s, true);
    DisplayFormattedMessage(display, *prefs, *Message(u"me"_s, u"hi"_s, true), view, nullptr, nullptr);
    EXPECT_EQ(view.Text(), u"[2026-12-17 3:05 PM]me 说：\rhi\r"_s);
    EXPECT_EQ(At(0).color, QColor(0x80, 0x80, 0x80));
    // The stamp is 20 characters long, from 0 to 19, so 20 is the first character of the nick.
    EXPECT_EQ(At(20).color, QColor(0, 0, 255)); // color_me

    view.clear();
    // The last argument decides about the stamp together with the preference: false leaves it out
    // even though the preference is on. With no nick the line starts with a blank, so its colour
    // is read at 1.
    DisplayMessage(*prefs, *Message(QString(), u"主题被更改为:会议"_s), view, false);
    EXPECT_EQ(view.Text(), u" 主题被更改为:会议\r"_s);
    EXPECT_EQ(At(1).color, QColor(0, 128, 0));
    DisplayMessage(*prefs, *Message(QString(), u"x"_s), view, true);
    EXPECT_TRUE(view.Text().endsWith(u"\r[2026-12-17 3:05 PM] x\r"_s));
}

TEST_F(MessageDisplayTest, PlainTextTurnsTableCodesIntoPictures)
{
    // A blank next to a code goes away with it: "a :) b" keeps neither of its two. In "hi:) :)x"
    // the first code counts although it touches the word before it, while the second, with x right
    // behind it, stays text. A code that is not in the table, such as "(zz)", keeps its blank.
    const struct {
        QString text;
        QString shown;
        std::vector<ExpectedPicture> pictures;
    } cases[] = {
        { u"ok (brb)"_s, u"ok\uFFFC"_s, { { 2, 0, { TEmoticonImageList::Msn, 65 } } } },
        { u"ok (zz)"_s, u"ok (zz)"_s, {} },
        { u":-/"_s, u"\uFFFC"_s, { { 0, 0, { TEmoticonImageList::Yahoo, 5 } } } },
        { u"a :) b"_s, u"a\uFFFCb"_s, { { 1, 0, { TEmoticonImageList::Msn, 0 } } } },
        { u"hi:) :)x"_s, u"hi\uFFFC:)x"_s, { { 2, 0, { TEmoticonImageList::Msn, 0 } } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        view.clear();
        InsertTextWithEmoticons(display, view, c.text);
        EXPECT_EQ(view.Text(), c.shown);
        ExpectPictures(c.pictures);
    }
}

TEST_F(MessageDisplayTest, BroadcastsShowHeaderActionAndRichTextWithPictures)
{
    // The same second edit is handed to each broadcast here, so text left in it by one call could
    // turn up in the next.
    TQeRichEdit scratch;
    auto message = Message(u"王五"_s, u"/me 挥手 :)"_s);
    message->subject = u"通知"_s;
    DisplayBroadcastMessage(display, *prefs, *message, view, scratch, true);
    const QString header = u" 收到王五的广播: 通知\r"_s;
    EXPECT_EQ(view.Text(), header + u" * 王五 挥手\uFFFC\r"_s);
    EXPECT_EQ(At(1).color, QColor(0, 128, 0));
    EXPECT_EQ(At(static_cast<int>(header.size()) + 1).color, QColor(128, 0, 128));
    // " * 王五 " takes six characters and 挥手 two more, which puts the picture at 8 after the header.
    ExpectPictures({ { static_cast<int>(header.size()) + 8, 0, { TEmoticonImageList::Msn, 0 } } });

    // Rich text keeps its attributes around the pictures.
    TQeRichEdit source;
    TCharAttributes bold(u"宋体"_s, 14, QColor(0, 0, 255), true);
    // Set before the text goes in, so that the inserted characters, and the RTF made from them,
    // carry these attributes.
    source.SetSelAttributes(bold);
    source.InsertText(u"早 (brb) 好"_s);
    view.clear();
    auto rich = Message(u"王五"_s, u"早 (brb) 好"_s);
    rich->rtf = source.Rtf();
    DisplayBroadcastMessage(display, *prefs, *rich, view, scratch, true);
    const QString richHeader = u" 收到王五的广播: \r "_s;
    // The blanks around the code stay: the rich text moves over as it was written.
    EXPECT_EQ(view.Text(), richHeader + u"早 \uFFFC 好\r"_s);
    // After the header come 早, a blank, the picture at 2, a blank and 好 at 4. Reading 好 shows that
    // the attributes go on behind the picture.
    const TCharAttributes after = At(static_cast<int>(richHeader.size()) + 4);
    EXPECT_TRUE(after.bold);
    EXPECT_EQ(after.color, QColor(0, 0, 255));
    ASSERT_EQ(view.PictureCount(), 1);
    EXPECT_EQ(view.Picture(0).position, richHeader.size() + 2);

    // With emoticons off the codes stay text.
    display.EmoticonsEnabled = false;
    view.clear();
    DisplayBroadcastMessage(display, *prefs, *Message(u"王五"_s, u"ok (brb)"_s), view, scratch, true);
    EXPECT_EQ(view.Text(), u" 收到王五的广播: \r ok (brb)\r"_s);
    // The flag was switched off directly on the display object. Setting the preference does not
    // touch it until ApplyDisplayPrefs copies the value over.
    prefs->SetBool(u"emoticons"_s, true);
    ApplyDisplayPrefs(display, *prefs);
    EXPECT_TRUE(display.EmoticonsEnabled);
}

// A message places at most kMaxMessagePictures pictures, whichever way it asks for them: the
// codes past them show as typed.
TEST_F(MessageDisplayTest, OneMessagePlacesAtMostAsManyPicturesAsTheInputBoxHolds)
{
    const int asked = kMaxMessagePictures + 40;
    // There is no c attribute on el, and the pictures are placed all the same.
    QString x = u"<x><el>"_s;
    for (int i = 0; i < asked; ++i)
        x += u"<e i=\"1\" p=\"0\" t=\"0\"/>"_s;
    const auto format = test::XmlFixture(x + u"</el><ft/></x>"_s);
    DisplayFormattedMessage(display, *prefs, *Message(u"张三"_s, u"ab"_s), view, format->FirstChild(u"ft"_s),
        format->FirstChild(u"el"_s));
    EXPECT_EQ(view.PictureCount(), kMaxMessagePictures);

    const QString codes = QStringList(asked, u":)"_s).join(u' ');
    // The last picture swallows the blank behind it, so the first code left over follows it
    // directly. Forty codes are left, with their blanks between them.
    const QString typed = u"\uFFFC"_s + QStringList(asked - kMaxMessagePictures, u":)"_s).join(u' ');
    // PictureCount covers the whole view, so it must be empty before each message for the count to
    // be that of one message.
    view.clear();
    InsertTextWithEmoticons(display, view, codes);
    EXPECT_EQ(view.PictureCount(), kMaxMessagePictures);
    EXPECT_TRUE(view.Text().endsWith(typed));

    TQeRichEdit source;
    source.InsertText(codes);
    auto rich = Message(u"王五"_s, codes);
    rich->rtf = source.Rtf();
    TQeRichEdit scratch;
    view.clear();
    DisplayBroadcastMessage(display, *prefs, *rich, view, scratch, true);
    EXPECT_EQ(view.PictureCount(), kMaxMessagePictures);
    // Rich text keeps its blanks around the pictures.
    EXPECT_TRUE(view.Text().endsWith(typed.sliced(0, 1) + u' ' + typed.sliced(1) + u"\r"_s))
        << view.Text().right(20).toStdString();
}

TEST_F(MessageDisplayTest, TheBackgroundPreferenceFillsTheSeeThroughPartsOfEveryEmoticonPicture)
{
    // A see-through and an opaque point of a picture.
    const auto points = [](const QImage& picture) {
        // Stays at -1 if the picture has no such point, which the assertions on x catch. Half
        // transparent points are passed over, because their colour would be a mix with the
        // background.
        QPoint clear(-1, -1);
        QPoint solid(-1, -1);
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const int alpha = picture.pixelColor(x, y).alpha();
                if (alpha == 0 && clear.x() < 0)
                    clear = QPoint(x, y);
                if (alpha == 255 && solid.x() < 0)
                    solid = QPoint(x, y);
            }
        }
        return std::pair { clear, solid };
    };
    const TEmoticon smile { TEmoticonImageList::Msn, 0 };
    const TEmoticon yahoo { TEmoticonImageList::Yahoo, 5 };
    // Taken before a background is set, to compare with later.
    const QImage original = display.Picture(smile);
    const auto [clear, solid] = points(original);
    ASSERT_GE(clear.x(), 0);
    ASSERT_GE(solid.x(), 0);
    const auto [yahooClear, yahooSolid] = points(display.Picture(yahoo));
    ASSERT_GE(yahooClear.x(), 0);

    // "color_bg" is a colour value 0x00BBGGRR.
    const QColor background(0x56, 0x34, 0x12);
    prefs->SetInt(u"color_bg"_s, 0x123456);
    ApplyDisplayPrefs(display, *prefs);
    EXPECT_EQ(display.Picture(smile).pixelColor(clear), background);
    EXPECT_EQ(display.Picture(smile).pixelColor(solid), original.pixelColor(solid));
    EXPECT_EQ(display.Picture(yahoo).pixelColor(yahooClear), background);
    EXPECT_EQ(display.MsnImages.Image(0).pixelColor(clear), background) << "the picker's list too";

    // What the views show is drawn on it.
    InsertTextWithEmoticons(display, view, u"hi :)"_s);
    ASSERT_EQ(view.PictureCount(), 1);
    EXPECT_EQ(view.Picture(0).image.pixelColor(clear), background);

    // Without a background the pictures are as loaded again.
    display.SetEmoticonBackground(QColor());
    // The whole image is compared, so filling in a background must not overwrite the only copy of
    // the loaded picture.
    EXPECT_EQ(display.Picture(smile), original);
}

TEST_F(MessageDisplayTest, ABroadcastPagesDownOnlyWhenTheViewWasAtItsBottom)
{
    TQeRichEdit scratch;
    view.show();
    for (int i = 0; i < 40; ++i)
        view.InsertText(u"line\r"_s);
    QScrollBar* bar = view.verticalScrollBar();
    // With a range of 0 the top and the bottom would be the same place and the checks below would
    // prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(0);
    DisplayBroadcastMessage(display, *prefs, *Message(u"a"_s, u"b"_s), view, scratch, true);
    EXPECT_EQ(bar->value(), 0);

    bar->setValue(bar->maximum());
    // The old bottom. The text added next makes the range longer, so a view that follows it ends
    // at a larger value.
    const int before = bar->value();
    for (int i = 0; i < 20; ++i)
        view.InsertText(u"more\r"_s);
    DisplayBroadcastMessage(display, *prefs, *Message(u"a"_s, u"b"_s), view, scratch, true);
    EXPECT_GT(bar->value(), before);
}

TEST_F(MessageDisplayTest, PresenceLinesFollowPresTracking)
{
    const QString first = u"张三 现在的状态是：离开"_s;
    const QString second = u"张三 现在的状态是：在线"_s;
    prefs->SetInt(u"pres_tracking"_s, 1);
    AddPresenceLine(*prefs, first, view);
    AddPresenceLine(*prefs, second, view);
    EXPECT_EQ(view.Text(), second + u"\r"_s);
    EXPECT_EQ(At(0).color, QColor(0x80, 0x80, 0x80));

    view.clear();
    AddPresenceLine(*prefs, first, view);
    // A chat message between two presence lines keeps the first one from being replaced, even with
    // tracking at 1.
    DisplayFormattedMessage(display, *prefs, *Message(u"张三"_s, u"hi"_s), view, nullptr, nullptr);
    AddPresenceLine(*prefs, second, view);
    EXPECT_EQ(view.Text(), first + u"\r张三 说：\rhi\r"_s + second + u"\r"_s);

    view.clear();
    prefs->SetInt(u"pres_tracking"_s, 0);
    AddPresenceLine(*prefs, first, view);
    AddPresenceLine(*prefs, second, view);
    EXPECT_EQ(view.Text(), first + u"\r"_s + second + u"\r"_s);

    // The view is not cleared here: with 2 the new line is dropped and the two lines from before
    // remain.
    prefs->SetInt(u"pres_tracking"_s, 2);
    AddPresenceLine(*prefs, u"x"_s, view);
    EXPECT_EQ(view.Text(), first + u"\r"_s + second + u"\r"_s);
}

} // namespace
} // namespace rilo
