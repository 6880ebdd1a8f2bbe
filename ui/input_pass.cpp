/*
 * Builds a small fixed-size prompt and wraps it in a blocking call. InputPasswordQuery makes the
 * form on the stack, replaces the constructor's default caption and label, seeds the edit with the
 * caller's value and runs it modally. The form dies on return, so the text is copied out before
 * that.
 */
#include "ui/input_pass.h"

#include "text/language_strings.h"
#include "ui/frame_buttons.h"
#include "ui/qe_utils.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace rilo {

TfrmInputPass::TfrmInputPass(TShellWindowServices* services)
    : QDialog(nullptr)
    , Label1(new QLabel(u"请输入密码:"_s, this))
    , txtPassword(new QLineEdit(this))
    , frameButtons1(new TframeButtons(this))
{
    setObjectName(u"frmInputPass"_s);
    setWindowTitle(u"Corvax Password"_s);
    // CustomizeWindowHint switches off the default title-bar hints, so the wanted ones are listed
    // one by one.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(267, 98);

    Label1->setObjectName(u"Label1"_s);
    Label1->setGeometry(12, 8, 246, 17);
    Label1->setTextFormat(Qt::PlainText);
    txtPassword->setObjectName(u"txtPassword"_s);
    txtPassword->setGeometry(12, 29, 246, 21);
    txtPassword->setEchoMode(QLineEdit::Password);
    // The mask character is "*", whatever the style would show.
    txtPassword->setStyleSheet(u"lineedit-password-character: 42"_s);
    frameButtons1->setObjectName(u"frameButtons1"_s);
    // The size must be fixed before this: with a height of 98 the strip starts at y = 63.
    frameButtons1->setGeometry(0, height() - 35, width(), 35);
    frameButtons1->btnOK->setText(LangStr("Roster", "341_btn"));
    frameButtons1->btnCancel->setText(LangStr("Roster", "342_btn"));

    txtPassword->setFocus();
    CenterOnMainWindow(*this, services);
}

bool InputPasswordQuery(const QString& caption, const QString& prompt, QString& value, bool masked,
    TShellWindowServices* services)
{
    TfrmInputPass form(services);
    form.setWindowTitle(caption);
    form.Label1->setText(prompt);
    form.txtPassword->setText(value);
    // The constructor already masks the edit, so only clear text needs a change.
    if (!masked)
        form.txtPassword->setEchoMode(QLineEdit::Normal);
    if (form.exec() != QDialog::Accepted)
        return false;
    value = form.txtPassword->text();
    return true;
}

} // namespace rilo
