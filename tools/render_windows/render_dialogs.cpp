// The small dialogs of the shell, the about box, the base form of the tool windows and the
// slider.

#include "render_registry.h"

#include "core/session_context.h"
#include "shell/main_window/about_box.h"
#include "text/language_strings.h"
#include "ui/dockable_form.h"
#include "ui/frame_buttons.h"
#include "ui/input_pass.h"
#include "ui/message_box_dlg.h"
#include "ui/rx_slider.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A horizontal and a vertical slider side by side.
class TSliderSheet : public QWidget {
public:
    // The sliders already exist when this body runs, since their initialisers come first. They are
    // children of the sheet, which deletes them.
    TSliderSheet()
    {
        setFixedSize(260, 150);
        horizontal->setGeometry(10, 10, 150, 40);
        vertical->SetOrientation(rilo::TRxSlider::soVertical);
        vertical->setGeometry(190, 10, 40, 130);
    }
    // Both at the value, with the band at the progress (0: none).
    void Set(int value, int progress)
    {
        // The band reaches from the progress to 100: Set(30, 40) puts the value at 30 and the band
        // at 40 to 100. Value and both ends are set on each call, so nothing is left over from the
        // previous picture.
        for (rilo::TRxSlider* slider : { horizontal, vertical }) {
            slider->SetValue(value);
            slider->SetSelEnd(100);
            slider->SetSelStart(progress);
        }
    }

    rilo::TRxSlider* horizontal = new rilo::TRxSlider(this);
    rilo::TRxSlider* vertical = new rilo::TRxSlider(this);
};

} // namespace

RILO_RENDER("message-box")
{
    rilo::render::EnsureLanguageStrings();
    auto* box = new rilo::TfrmMessageBoxDlg(nullptr, nullptr);
    box->labMessage->setText(u"确定要删除与该联系人的全部历史记录吗?删除后将无法恢复。"_s);
    shots.Shot(u"confirm"_s, *box);
    box->close();
}

RILO_RENDER("input-pass")
{
    rilo::render::EnsureLanguageStrings();
    rilo::TfrmInputPass masked;
    masked.txtPassword->setText(u"secret12"_s);
    shots.Shot(u"masked"_s, masked);

    // The same form asks for ordinary text here: it gets another title and label, and the normal
    // echo mode makes the typed characters readable.
    rilo::TfrmInputPass clear;
    clear.setWindowTitle(u"修改组名"_s);
    clear.Label1->setText(u"请输入新的组名:"_s);
    clear.txtPassword->setEchoMode(QLineEdit::Normal);
    clear.txtPassword->setText(u"我的好友"_s);
    shots.Shot(u"clear"_s, clear);
}

RILO_RENDER("frame-buttons")
{
    rilo::render::EnsureLanguageStrings();
    rilo::TframeButtons strip;
    shots.Shot(u"strip"_s, strip);
}

RILO_RENDER("about")
{
    rilo::render::EnsureLanguageStrings();
    rilo::ShowAboutBox(rilo::AboutVersionText());
    // The box is fetched after ShowAboutBox has opened it, since the pointer is used without a
    // further test.
    rilo::TfrmAbout* box = rilo::OpenAboutBox();
    shots.Shot(u"open"_s, *box);
    box->close();
}

RILO_RENDER("dockable")
{
    rilo::TSessionContext context;
    std::unique_ptr<rilo::TfrmDockable> form(rilo::CreateDockable<rilo::TfrmDockable>(context, nullptr));
    auto* layout = new QVBoxLayout(form.get());
    layout->addWidget(new QLabel(u"工具窗口的内容"_s, form.get()));
    shots.Shot(u"floating"_s, *form);

    // The page is declared after the form and so destroyed before it. A QWidget deletes its
    // children, so the form must have left the page by the end of the function, or the unique_ptr
    // would delete it again.
    QWidget page;
    page.setFixedSize(300, 200);
    page.setLayout(new QVBoxLayout);
    form->ManualDock(&page);
    // Qt hides a widget that is given a new parent, so the form has to be shown again inside the
    // page.
    form->show();
    shots.Shot(u"docked"_s, page);

    form->FloatToSavedRect();
    shots.Shot(u"floated-out"_s, *form);
}

RILO_RENDER("slider")
{
    TSliderSheet sheet;
    sheet.Set(30, 0);
    shots.Shot(u"plain"_s, sheet);
    // The value of 30 lies below the start of the band at 40.
    sheet.Set(30, 40);
    shots.Shot(u"band"_s, sheet);
    sheet.horizontal->setFocus();
    // Value and progress are both at the end, which leaves a band from 100 to 100, without any
    // length.
    sheet.Set(100, 100);
    shots.Shot(u"full"_s, sheet);
    sheet.setEnabled(false);
    // Here the value lies inside the band, 60 between 40 and 100.
    sheet.Set(60, 40);
    shots.Shot(u"disabled"_s, sheet);
}
