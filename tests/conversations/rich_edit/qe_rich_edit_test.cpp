/*
 * Tests the rich text field used for messages: its text and picture model, reading and writing
 * RTF, the clipboard, caret and selection rules, and link detection. Positions count characters,
 * where a paragraph end and a picture take one each, so the expected numbers can be counted off
 * the strings. The link tests click on a shown field and collect the reported addresses, and the
 * last test checks separately which addresses are passed on to the browser.
 */
#include "conversations/rich_edit/qe_rich_edit.h"
#include "conversations/rich_edit/rtf_writer.h"
#include "conversations/rich_edit/url_detect.h"
#include "support/code_page_scope.h"
#include "support/gui_application.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

using namespace rilo;

namespace {

QImage Filled(QRgb colour, int size = 19)
{
    // A single colour per picture lets a test tell pictures apart by one pixel.
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TCharAttributes Attributes(const QString& face, double size, QColor colour, bool bold = false)
{
    return TCharAttributes(face, size, colour, bold);
}

class RichEdit : public rilo::test::Cp936Test {
protected:
    void SetUp() override { rilo::test::EnsureGuiApplication(); }

    // The attributes of the character at a position.
    static TCharAttributes AttributesAt(TQeRichEdit& edit, int position)
    {
        // This moves the selection, so a test must set its caret again before it inserts more. One
        // character is selected because with an empty selection the attributes would be those for
        // the next insertion.
        edit.SetSel(position, 1);
        return edit.SelAttributes();
    }
};

TEST_F(RichEdit, PlainTextHoldsOneCharacterPerPictureAndPicturesKeepTheirUserValue)
{
    TQeRichEdit edit;
    // The line break given as two characters is stored as one, so this text is five long.
    edit.InsertText(QStringLiteral("ab\r\ncd"));
    edit.SetSel(1, 0);
    const TPictureObject inserted = InsertPictureObject(edit, Filled(qRgb(255, 0, 0)), 5);
    edit.SetSel(-1, 0);
    // The length is 6 by now, five characters and the first picture, so the second picture lands
    // at position 6.
    edit.SetSel(edit.TextLength(), 0);
    InsertPictureObject(edit, Filled(qRgb(0, 0, 255)), 62);

    EXPECT_EQ(edit.Text(), QStringLiteral("a") + QChar(0xFFFC) + QStringLiteral("b\rcd") + QChar(0xFFFC));
    EXPECT_EQ(edit.TextLength(), 7);
    EXPECT_EQ(inserted.position, 1);
    ASSERT_EQ(edit.PictureCount(), 2);
    EXPECT_EQ(edit.Picture(0).position, 1);
    EXPECT_EQ(edit.Picture(0).userValue, 5);
    EXPECT_EQ(edit.Picture(0).image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(edit.Picture(1).position, 6);
    EXPECT_EQ(edit.Picture(1).userValue, 62);
    // An index past the last picture gives an empty picture.
    EXPECT_TRUE(edit.Picture(2).image.isNull());
}

TEST_F(RichEdit, TextAfterAPictureIsTextInTheAttributesBeforeIt)
{
    TQeRichEdit edit;
    const TCharAttributes red = Attributes(QStringLiteral("Arial"), 11, QColor(255, 0, 0));
    edit.SetSelAttributes(red);
    edit.InsertText(QStringLiteral("a"));
    InsertPictureObject(edit, Filled(qRgb(0, 255, 0)), 7);
    // A text cursor takes the format of the character before it, here the picture. The text must
    // take over its font and colour without becoming part of the picture.
    edit.InsertText(QStringLiteral("bc"));
    // Also with the caret put back after the picture.
    edit.SetSel(2, 0);
    edit.InsertText(QStringLiteral("d"));

    EXPECT_EQ(edit.Text(), QStringLiteral("a") + QChar(0xFFFC) + QStringLiteral("dbc"));
    EXPECT_EQ(edit.PictureCount(), 1);
    // The picture itself also carries the attributes of the text it was inserted into.
    EXPECT_EQ(AttributesAt(edit, 1), red);
    EXPECT_EQ(AttributesAt(edit, 2), red);
    TQeRichEdit copy;
    // Reading the text back from RTF shows that the letters after the picture were written as
    // letters.
    copy.SetRtf(edit.Rtf());
    EXPECT_EQ(copy.Text(), edit.Text());
    EXPECT_EQ(copy.PictureCount(), 1);
}

TEST_F(RichEdit, APictureReplacesTheSelectionAndANullPictureStillTakesOneCharacter)
{
    TQeRichEdit edit;
    edit.SetText(QStringLiteral("abcd"));
    edit.SetSel(1, 2);
    InsertPictureObject(edit, QImage(), 3);
    EXPECT_EQ(edit.Text(), QStringLiteral("a") + QChar(0xFFFC) + QStringLiteral("d"));
    // The two selected characters are gone and the caret stands behind the picture's one
    // character.
    EXPECT_EQ(edit.SelStart(), 2);
    EXPECT_EQ(edit.Picture(0).userValue, 3);
}

TEST_F(RichEdit, RtfRoundTripKeepsTextAttributesIndentsAndPictureIndexes)
{
    TQeRichEdit source;
    source.SetSelAttributes(Attributes(QString::fromUtf8("宋体"), 9, QColor(255, 0, 0), true));
    source.InsertText(QString::fromUtf8("你好 "));
    InsertPictureObject(source, Filled(qRgb(1, 2, 3)), 17);
    source.SetSelAttributes(Attributes(QStringLiteral("Arial"), 10.5, QColor(0, 0, 255)));
    source.InsertText(QStringLiteral(" tail\rsecond"));
    // The caret is in the second paragraph here, and the indent applies to the paragraph of the
    // caret. The first one gets its own after the caret is moved.
    source.SetParaIndent(9, 0);
    source.SetSel(0, 0);
    source.SetParaIndent(0, 4.5);

    TQeRichEdit copy;
    copy.SetRtf(source.Rtf());
    EXPECT_EQ(copy.Text(), source.Text());
    // Writing the copy again must give the same bytes, so nothing is lost or added in a round
    // trip.
    EXPECT_EQ(copy.Rtf(), source.Rtf());
    ASSERT_EQ(copy.PictureCount(), 1);
    // Two Chinese characters and a blank come before the picture.
    EXPECT_EQ(copy.Picture(0).position, 3);
    EXPECT_EQ(copy.Picture(0).userValue, 17);
    EXPECT_EQ(copy.Picture(0).image.pixel(4, 4), qRgb(1, 2, 3));
    EXPECT_EQ(AttributesAt(copy, 0), Attributes(QString::fromUtf8("宋体"), 9, QColor(255, 0, 0), true));
    // Position 4 is the blank after the picture, so 5 is inside the second run.
    EXPECT_EQ(AttributesAt(copy, 5), Attributes(QStringLiteral("Arial"), 10.5, QColor(0, 0, 255)));
    copy.SetSel(0, 0);
    EXPECT_DOUBLE_EQ(copy.ParaStartIndent(), 0);
    EXPECT_DOUBLE_EQ(copy.ParaOffset(), 4.5);
    copy.SetSel(copy.TextLength(), 0);
    EXPECT_DOUBLE_EQ(copy.ParaStartIndent(), 9);
    EXPECT_DOUBLE_EQ(copy.ParaOffset(), 0);
    // RTF counts in twentieths of a point, so 4.5 points are 90. An offset for the following lines
    // is written as a left indent with an equal negative first line; the plain indent of 9 points
    // is just 180.
    EXPECT_TRUE(source.Rtf().contains("\\pard\\li90\\fi-90\\plain")) << source.Rtf().constData();
    EXPECT_TRUE(source.Rtf().contains("\\par\r\n\\pard\\li180\\plain")) << source.Rtf().constData();
}

TEST_F(RichEdit, SelectedRtfMovesIntoAnotherEditAtItsCaretWithItsAttributes)
{
    TQeRichEdit scratch;
    // The blank after a control word ends it and is not text, so this reads as "abcd", green, with
    // only "ab" bold.
    scratch.SetRtf("{\\rtf1{\\colortbl ;\\red0\\green128\\blue0;}\\cf1\\b ab\\b0 cd}");
    TQeRichEdit view;
    view.SetText(QStringLiteral("[]"));
    view.SetSel(1, 0);

    scratch.SetSel(0, 3);
    // Takes "abc" across the end of the bold run, so both kinds of text have to arrive with their
    // own attributes. The caret ends up behind them, where the picture goes next.
    view.InsertRtf(scratch.SelRtf());
    scratch.textCursor().removeSelectedText();
    InsertPictureRtf(view, Filled(qRgb(9, 9, 9), 2));

    EXPECT_EQ(view.Text(), QStringLiteral("[abc") + QChar(0xFFFC) + QStringLiteral("]"));
    EXPECT_EQ(view.SelStart(), 5);
    EXPECT_TRUE(AttributesAt(view, 1).bold);
    EXPECT_EQ(AttributesAt(view, 1).color, QColor(0, 128, 0));
    EXPECT_FALSE(AttributesAt(view, 3).bold);
    // A picture inserted without an index of its own reports -1.
    EXPECT_EQ(view.Picture(0).userValue, -1);
    EXPECT_EQ(view.Picture(0).image.pixel(1, 1), qRgb(9, 9, 9));
    EXPECT_EQ(scratch.Text(), QStringLiteral("d"));
}

TEST_F(RichEdit, CopyAndPasteCarryPicturesAndAttributes)
{
    TQeRichEdit view;
    view.SetSelAttributes(Attributes(QStringLiteral("Arial"), 10, QColor(0, 0, 255), true));
    view.InsertText(QStringLiteral("hi"));
    InsertPictureObject(view, Filled(qRgb(3, 4, 5)), 14);
    view.InsertText(QStringLiteral("!"));
    view.setReadOnly(true);
    // Selects the "i" and the picture. Copying works although the view is read-only.
    view.SetSel(1, 2);
    view.copy();

    TQeRichEdit input;
    input.SetText(QStringLiteral("<>"));
    input.SetSel(1, 0);
    input.paste();
    EXPECT_EQ(input.Text(), QStringLiteral("<i") + QChar(0xFFFC) + QStringLiteral(">"));
    EXPECT_EQ(input.Picture(0).userValue, 14);
    EXPECT_TRUE(AttributesAt(input, 1).bold);

    // Nothing goes into a read-only view.
    view.SetSel(0, 0);
    view.paste();
    // Two letters, the picture and the exclamation mark, as before the paste.
    EXPECT_EQ(view.TextLength(), 4);
}

TEST_F(RichEdit, InsertsAtTheCaretInTheDefaultOrTheInsertionAttributes)
{
    TQeRichEdit edit;
    const TCharAttributes body = Attributes(QString::fromUtf8("宋体"), 9, QColor(0, 0, 0));
    edit.SetDefAttributes(body);
    EXPECT_EQ(edit.DefAttributes(), body);
    // With no attributes set for the caret, new text takes the default ones.
    edit.InsertText(QStringLiteral("ac"));
    EXPECT_EQ(AttributesAt(edit, 0), body);

    // Insertion attributes set with an empty selection hold for the next text only there.
    edit.SetSel(1, 0);
    const TCharAttributes header = Attributes(QStringLiteral("Arial"), 12, QColor(0, 0, 255), true);
    edit.SetSelAttributes(header);
    // With an empty selection the attributes read back are the ones waiting for the next text.
    EXPECT_EQ(edit.SelAttributes(), header);
    edit.InsertText(QStringLiteral("b"));
    EXPECT_EQ(edit.Text(), QStringLiteral("abc"));
    EXPECT_EQ(edit.SelStart(), 2);
    EXPECT_EQ(AttributesAt(edit, 1), header);
    // The text behind the insertion keeps its own attributes.
    EXPECT_EQ(AttributesAt(edit, 2), body);

    // Attributes set on a selection change that text.
    edit.SetSel(0, 1);
    edit.SetSelAttributes(header);
    EXPECT_EQ(AttributesAt(edit, 0), header);
    EXPECT_EQ(edit.SelText(), QStringLiteral("a"));
}

TEST_F(RichEdit, SelectionIsClampedToTheText)
{
    TQeRichEdit edit;
    edit.SetText(QStringLiteral("one\ntwo"));
    // A negative length selects up to the end of the text.
    edit.SetSel(2, -1);
    EXPECT_EQ(edit.SelText(), QStringLiteral("e\rtwo"));
    // A start before the text becomes 0, and the length is cut to the 7 characters there are.
    edit.SetSel(-5, 100);
    EXPECT_EQ(edit.SelStart(), 0);
    EXPECT_EQ(edit.SelLength(), 7);
    // A start past the end becomes the end, which leaves nothing to select.
    edit.SetSel(50, 1);
    EXPECT_EQ(edit.SelStart(), 7);
    EXPECT_EQ(edit.SelLength(), 0);
}

TEST_F(RichEdit, ReadOnlyRefusesTypingButTheProgramStillWrites)
{
    TQeRichEdit edit;
    // The field is shown so that it can take the simulated keys.
    edit.show();
    QTest::keyClicks(&edit, QStringLiteral("ab"));
    EXPECT_EQ(edit.Text(), QStringLiteral("ab"));

    edit.setReadOnly(true);
    QTest::keyClicks(&edit, QStringLiteral("cd"));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.Text(), QStringLiteral("ab"));
    edit.SetSel(2, 0);
    // Read-only holds for the user's input; insertion by the program does not go through that
    // check.
    edit.InsertText(QStringLiteral("!"));
    EXPECT_EQ(edit.Text(), QStringLiteral("ab!"));
}

class RichEditLinks : public RichEdit {
protected:
    // Clicks need real coordinates, so the field is shown at a size that keeps the test texts in
    // view.
    void SetUp() override
    {
        RichEdit::SetUp();
        edit_ = std::make_unique<TQeRichEdit>();
        edit_->resize(600, 200);
        edit_->SetAutoUrlDetect(true);
        edit_->setReadOnly(true);
        edit_->show();
    }

    // Clicks the character at a position; the texts of the links reported.
    QStringList ClickAt(int position)
    {
        QSignalSpy clicks(edit_.get(), &TQeRichEdit::URLClick);
        // A cursor of its own finds the place on screen without moving the caret or the selection
        // of the field.
        QTextCursor cursor(edit_->document());
        cursor.setPosition(position);
        const QRect caret = edit_->cursorRect(cursor);
        // Two pixels right of the caret position is inside the character and not on the edge to
        // the one before.
        QTest::mouseClick(
            edit_->viewport(), Qt::LeftButton, {}, QPoint(caret.left() + 2, caret.center().y()));
        QStringList texts;
        // An empty result means that the click hit no link.
        for (const auto& click : clicks)
            texts.append(click.at(0).toString());
        return texts;
    }

    std::unique_ptr<TQeRichEdit> edit_;
};

TEST_F(RichEditLinks, DetectsOnlyAddressesTheBrowserMayOpen)
{
    // The scheme is recognised in capitals too, and a www address needs none. A scheme with
    // nothing behind it is not a link.
    const struct {
        const char* address;
        bool link;
    } cases[] = {
        { "http://a.example/x?y=1", true },
        { "https://a.example", true },
        { "HTTP://A.EXAMPLE/", true },
        { "ftp://files.example/pub", false },
        { "mailto:someone@example.com", true },
        { "www.example.com/page", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "rilo://call/123", false },
        { "custom:anything", false },
        { "data:text/html,x", false },
        { "http://", false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.address);
        const QString address = QString::fromUtf8(test.address);
        // The address starts at position 2, so 3 is its second character and 0 is the text before
        // it. The full stop that follows must not be part of the reported address.
        edit_->SetText(QString::fromUtf8("看 ") + address + QStringLiteral(". end"));
        EXPECT_EQ(ClickAt(3), test.link ? QStringList { address } : QStringList {});
        EXPECT_EQ(ClickAt(0), QStringList {});
    }
}

TEST_F(RichEditLinks, FindsAddressesInTextWrittenLaterAndNotWhenDetectionIsOff)
{
    edit_->SetText(QStringLiteral("first line"));
    edit_->SetSel(edit_->TextLength(), 0);
    edit_->InsertText(QStringLiteral("\rsee https://b.example/p, then"));
    // Ten characters, the paragraph end and "see " put the address at 15. The comma behind it is
    // left out.
    EXPECT_EQ(ClickAt(16), QStringList { QStringLiteral("https://b.example/p") });

    edit_->SetAutoUrlDetect(false);
    // Switching detection off also takes away the links already found.
    EXPECT_EQ(ClickAt(16), QStringList {});
}

TEST_F(RichEditLinks, LinksMoveWithTextWrittenBeforeThemAndGoWithTheirOwnText)
{
    edit_->SetText(QStringLiteral("go https://c.example now"));
    edit_->SetSel(0, 0);
    edit_->InsertText(QStringLiteral("first\rthen "));
    // "first" and its paragraph end, "then ", "go ": the address starts at 14.
    EXPECT_EQ(ClickAt(16), QStringList { QStringLiteral("https://c.example") });
    EXPECT_EQ(ClickAt(12), QStringList {});

    edit_->SetSel(14, 9);
    edit_->InsertText(QStringLiteral("plain"));
    EXPECT_EQ(ClickAt(16), QStringList {});
    EXPECT_EQ(edit_->Text(), QStringLiteral("first\rthen go plain.example now"));
}

// A message written in a batch is scanned for links once, when the batch ends: the links are
// where the text ended up, pictures and insertions before them included.
TEST_F(RichEditLinks, TextWrittenInABatchIsScannedForLinksWhenItEnds)
{
    edit_->SetText(QStringLiteral("first"));
    {
        const TQeRichEdit::TBatch batch(*edit_);
        edit_->SetSel(edit_->TextLength(), 0);
        edit_->InsertText(QStringLiteral("\rsee https://d.example/p "));
        edit_->InsertPicture(QImage(), 0);
        edit_->InsertText(QStringLiteral(" and www.e.example"));
        // Goes back to the start of the second paragraph, so what follows shifts addresses already
        // written in this batch.
        edit_->SetSel(6, 0);
        edit_->InsertPicture(QImage(), 0);
        // Ends before the outer batch, as the two are destroyed in reverse order, so batches have
        // to nest.
        const TQeRichEdit::TBatch inner(*edit_);
        edit_->InsertText(QStringLiteral("x"));
    }
    // "first", its paragraph end, a picture, "x", "see ": the first address starts at 12.
    EXPECT_EQ(
        edit_->Text(), QStringLiteral("first\r\uFFFCxsee https://d.example/p \uFFFC and www.e.example"));
    EXPECT_EQ(ClickAt(14), QStringList { QStringLiteral("https://d.example/p") });
    // The first address takes 19 characters from 12 on. A blank, the picture and " and " follow,
    // so the second one starts at 38.
    EXPECT_EQ(ClickAt(40), QStringList { QStringLiteral("www.e.example") });
    EXPECT_EQ(ClickAt(10), QStringList {});
}

TEST_F(RichEditLinks, ReportsTheTextOfALinkTheProgramSet)
{
    edit_->SetAutoUrlDetect(false);
    edit_->InsertText(QStringLiteral("offer: "));
    TCharAttributes link = edit_->SelAttributes();
    link.link = true;
    // The selection is empty, so the link flag holds for the text inserted next.
    edit_->SetSelAttributes(link);
    edit_->InsertText(QStringLiteral("[ accept ]"));
    // Any click inside reports the whole link text, here positions 7 to 16, even though it is no
    // address. Detection is off, so the flag alone makes it a link.
    EXPECT_EQ(ClickAt(9), QStringList { QStringLiteral("[ accept ]") });
    EXPECT_EQ(ClickAt(2), QStringList {});
}

TEST(OpenLinkInBrowser, OpensOnlyHttpHttpsAndMailto)
{
    QList<QUrl> opened;
    // Replaces the real browser, so the test sees the address that would be opened. The opener
    // keeps a reference to the local list and is taken out again at the end.
    SetBrowserOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    // A null second entry means that nothing may be opened and the call must return false. The
    // scheme is completed for www addresses only; the others pass unchanged.
    const struct {
        const char* text;
        const char* opens;
    } cases[] = {
        { "http://a.example/x", "http://a.example/x" },
        { "https://a.example", "https://a.example" },
        { "ftp://a.example/f", nullptr },
        { "mailto:x@a.example", "mailto:x@a.example" },
        { "www.a.example", "http://www.a.example" },
        { "file:///etc/passwd", nullptr },
        { "javascript:alert(1)", nullptr },
        { "rilo://x", nullptr },
        { "smb://host/share", nullptr },
        { "", nullptr },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        opened.clear();
        EXPECT_EQ(OpenLinkInBrowser(QString::fromUtf8(test.text)), test.opens != nullptr);
        EXPECT_EQ(opened, test.opens ? QList<QUrl> { QUrl(QString::fromUtf8(test.opens)) } : QList<QUrl> {});
    }
    SetBrowserOpener(nullptr);
}

} // namespace
