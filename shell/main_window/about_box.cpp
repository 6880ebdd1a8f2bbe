/*
 * Shows a single modeless about box that frees itself when closed. ShowAboutBox creates the
 * dialog, registers it in a shared guarded pointer and fills in the texts; while that pointer is
 * set, further calls do nothing. Closing clears the pointer first, and Qt deletes the dialog
 * afterwards. The labels and the button are children of the dialog and go with it.
 */
#include "shell/main_window/about_box.h"

#include "core/xml_utils.h"
#include "text/language_strings.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

QPointer<TfrmAbout>& AboutBox()
{
    // A QPointer also turns null by itself when the dialog is deleted, so no caller gets a
    // dangling box.
    static QPointer<TfrmAbout> box;
    return box;
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QRect& bounds)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(bounds);
    // Plain text keeps characters such as angle brackets in a language string or version from
    // being read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TfrmAbout::TfrmAbout()
    : QDialog(nullptr)
    , Label1(MakeLabel(this, u"Label1"_s, QRect(192, 16, 120, 20)))
    , lblRiloVersion(MakeLabel(this, u"lblRiloVersion"_s, QRect(192, 40, 125, 20)))
    , Label2(MakeLabel(this, u"Label2"_s, QRect(12, 96, 301, 18)))
    , Label3(MakeLabel(this, u"Label3"_s, QRect(12, 116, 301, 18)))
    , Image1(MakeLabel(this, u"Image1"_s, QRect(12, 12, 171, 73)))
    , btnOK(new QPushButton(this))
{
    setObjectName(u"frmAbout"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
    setFixedSize(325, 165);

    QFont bold = Label1->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 4);
    Label1->setFont(bold);
    Label1->setText(u"Rilo"_s);
    Label2->setText(u"自由软件, 依 GPL-3.0-or-later 许可发布"_s);
    Image1->setPixmap(QPixmap(u":/pictures/about/product.png"_s));
    Image1->setScaledContents(true);
    btnOK->setObjectName(u"btnOK"_s);
    btnOK->setGeometry(238, 134, 75, 25);
    btnOK->setDefault(true);
    QObject::connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });

    // Needs the fixed size set above: a 325 by 165 box has its centre at 162, 82, so on a 1920 by
    // 1080 screen with centre 959, 539 it moves to 797, 457. Without a screen the position is left
    // to the system.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

TfrmAbout::~TfrmAbout()
{
    // The comparison matters because a newer box may be registered by the time this one is freed;
    // that one must stay known.
    if (AboutBox() == this)
        AboutBox() = nullptr;
}

void TfrmAbout::done(int result)
{
    if (AboutBox() == this)
        AboutBox() = nullptr;
    QDialog::done(result);
}

void TfrmAbout::btnOKClick()
{
    // QDialog turns the close into a reject, which reaches done(), so the button and the window's
    // close box take the same path.
    close();
}

QString AboutVersionText()
{
    return u"Rilo "_s + GetAppVersion();
}

void ShowAboutBox(const QString& version)
{
    // An open box keeps the version text it was given; the new one is ignored.
    if (AboutBox())
        return;
    auto* box = new TfrmAbout;
    AboutBox() = box;
    box->setWindowTitle(LangStr("About", "101_about"));
    box->lblRiloVersion->setText(version);
    box->Label3->setText(LangStr("RiloMain", "087_msg") + u' ' + LangStr("RiloMain", "088_msg"));
    box->btnOK->setText(LangStr("MsgAudioRecorder", "020_fac"));
    box->show();
}

TfrmAbout* OpenAboutBox()
{
    return AboutBox();
}

} // namespace rilo
