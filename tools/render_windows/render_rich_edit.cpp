// The rich-edit control of the conversations (formatted Chinese text, pictures, a link) and
// the emoticon picker.

#include "conversations/rich_edit/frm_emoticons.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "render_registry.h"
#include "text/language_strings.h"
#include "ui/image_list.h"
#include "ui/public_function_skin.h"

namespace {

using rilo::TCharAttributes;

const QString kSong = QString::fromUtf8("宋体");

TCharAttributes Font(QColor colour, double size = 9, bool bold = false)
{
    return TCharAttributes(kSong, size, colour, bold);
}

rilo::TImageList FirstEmoticonList()
{
    rilo::TImageList images(19, 19);
    rilo::LoadImageListStrip(
        images, QStringLiteral(":/pictures/emoticons/imgMSNEmoticons.png"), nullptr, 79, 0);
    return images;
}

// One message as the conversations lay it out: header, then the body indented 9 points.
void Message(rilo::TQeRichEdit& view, const char* header, QColor colour, const std::function<void()>& body)
{
    // An empty selection at the end of the text makes the insertions below append instead of
    // replacing something. Attributes are set before each piece because they apply to what is
    // inserted next.
    view.SetSel(view.TextLength(), 0);
    view.SetParaIndent(0, 0);
    view.SetSelAttributes(Font(QColor(0x80, 0x80, 0x80)));
    view.InsertText(QStringLiteral("[2026-12-17 8:05 AM] "));
    view.SetSelAttributes(Font(colour));
    view.InsertText(QString::fromUtf8(header) + QStringLiteral("\r\n"));
    // Set only after the header's line break, so that the indent falls on the body's paragraph;
    // the next message puts it back to 0.
    view.SetParaIndent(9, 0);
    body();
    // The body may leave any font behind, such as bold green or italic purple, so the closing line
    // break gets plain black again.
    view.SetSelAttributes(Font(Qt::black));
    view.InsertText(QStringLiteral("\r\n"));
}

} // namespace

RILO_RENDER("rich_edit")
{
    rilo::LoadLanguageStrings(QString(), 936);
    const rilo::TImageList emoticons = FirstEmoticonList();
    rilo::TQeRichEdit view;
    view.resize(420, 260);
    view.SetDefAttributes(Font(Qt::black));
    view.SetAutoUrlDetect(true);
    view.setReadOnly(true);

    Message(view, "我 说：", QColor(0, 0, 255), [&] {
        view.InsertText(QString::fromUtf8("你好！今天的会议改到下午三点"));
        rilo::InsertPictureObject(view, emoticons.Image(0), 0);
        view.InsertText(QString::fromUtf8("，资料在 http://www.example.com/meeting 上。"));
    });
    Message(view, "张三 说：", QColor(255, 0, 0), [&] {
        view.SetSelAttributes(Font(QColor(0, 128, 0), 12, true));
        view.InsertText(QString::fromUtf8("收到，"));
        // Font() covers only size, colour and bold; italic and underline are set on the returned
        // value before it becomes the selection's attributes.
        TCharAttributes italic = Font(QColor(128, 0, 128), 10.5);
        italic.italic = true;
        italic.underline = true;
        view.SetSelAttributes(italic);
        view.InsertText(QString::fromUtf8("马上就到"));
        rilo::InsertPictureObject(view, emoticons.Image(33), 33);
        rilo::InsertPictureObject(view, emoticons.Image(23), 23);
        view.SetSelAttributes(Font(Qt::black));
        // The text itself says "not a link". With URL detection on, the picture shows how file:
        // and javascript: addresses come out next to the http address of the first message.
        view.InsertText(QString::fromUtf8(" 不是链接：file:///etc/passwd javascript:alert(1)"));
    });
    view.SetSel(view.TextLength(), 0);
    view.SetParaIndent(0, 0);
    view.SetSelAttributes(Font(QColor(0x80, 0x80, 0x80)));
    view.InsertText(QString::fromUtf8("张三 现在的状态是：离开"));
    shots.Shot("formatted", view);

    // The same through RTF, as another view would show it.
    rilo::TQeRichEdit copy;
    copy.resize(420, 260);
    copy.SetDefAttributes(Font(Qt::black));
    copy.SetAutoUrlDetect(true);
    // The copy gets its content from the RTF alone, with the same size, default font and URL
    // detection as the source. Any difference between the two pictures therefore points to writing
    // or reading the RTF.
    copy.SetRtf(view.Rtf());
    shots.Shot("from_rtf", copy);
}

RILO_RENDER("emoticon_picker")
{
    rilo::LoadLanguageStrings(QString(), 936);
    const rilo::TImageList emoticons = FirstEmoticonList();
    // The picker is given the address of the list, so the list is declared first and outlives it.
    rilo::TfrmEmoticons picker(&emoticons);
    // Away from the pointer's corner, so that no button shows as hovered.
    picker.move(200, 200);
    shots.Shot("shown", picker);

    // A null list is a state of its own: the picker has to open without any pictures.
    rilo::TfrmEmoticons empty(nullptr);
    empty.move(200, 200);
    shots.Shot("no_pictures", empty);
}
