/*
 * Shows one voice-mail message in a read-only dialog and passes the user's choice back to its
 * owner. Fill reads the message element into the fields and derives mode_, which decides what the
 * action button says, whether it is visible and what OnAction receives. It also notes the sender's
 * JID, which the profile button uses to open a window through the services object. That window is
 * tracked by a guarded pointer, since it can be destroyed independently of the dialog.
 */
#include "telephony/leave_word_item.h"

#include "core/xml_tag.h"
#include "platform/system_text.h"
#include "text/language_strings.h"
#include "ui/public_function.h"

#include <QCloseEvent>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// A waiting message is kept on the server this long after it was sent.
constexpr int kKeptDays = 30;

QString Text(const char* key)
{
    return LangStr("AudioInfoUnit", key);
}

QLineEdit* Field(QWidget* parent, const QString& name)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setReadOnly(true);
    field->setMinimumWidth(170);
    return field;
}

QLabel* Caption(QWidget* parent, const QString& name, const char* key)
{
    auto* label = new QLabel(Text(key), parent);
    label->setObjectName(name);
    return label;
}

QPushButton* Button(QDialog* parent, const QString& name, const char* key)
{
    auto* button = new QPushButton(Text(key), parent);
    button->setObjectName(name);
    // Push buttons in a QDialog are auto-default; without this, Enter would press one of them.
    button->setAutoDefault(false);
    return button;
}

} // namespace

TSeeAudioInfoForm::TSeeAudioInfoForm(TSeeAudioInfoServices* services, QWidget* parent)
    : QDialog(parent)
    , services_(services)
{
    setObjectName(u"SeeAudioInfoForm"_s);
    // Closing frees the dialog, so it must be created with new and not be used once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Text("021_fac"));
    lblAuthor = Caption(this, u"lblAuthor"_s, "022_fac");
    lblSendDate = Caption(this, u"lblSendDate"_s, "023_fac");
    lblDate = Caption(this, u"lblDate"_s, "024_fac");
    lblSize = Caption(this, u"lblSize"_s, "025_fac");
    edtAuthor = Field(this, u"edtAuthor"_s);
    edtSendDate = Field(this, u"edtSendDate"_s);
    edtDate = Field(this, u"edtDate"_s);
    edtSize = Field(this, u"edtSize"_s);
    btnProfile = Button(this, u"btnProfile"_s, "026_fac");
    btnAction = Button(this, u"btnAction"_s, "014_fac");
    btnClose = Button(this, u"btnClose"_s, "027_fac");
    connect(btnProfile, &QPushButton::clicked, this, [this] { btnProfileClick(); });
    connect(btnAction, &QPushButton::clicked, this, [this] { btnActionClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });

    auto* fields = new QGridLayout;
    QLabel* captions[] = { lblAuthor, lblSendDate, lblDate, lblSize };
    QLineEdit* edits[] = { edtAuthor, edtSendDate, edtDate, edtSize };
    for (int row = 0; row < 4; ++row) {
        fields->addWidget(captions[row], row, 0);
        fields->addWidget(edits[row], row, 1);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnProfile);
    buttons->addStretch(1);
    buttons->addWidget(btnAction);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
}

TSeeAudioInfoForm::~TSeeAudioInfoForm() = default;

void TSeeAudioInfoForm::Fill(const TXMLTag* message)
{
    // Without a message only the mode changes; the action button then closes the dialog without
    // calling OnAction.
    if (!message) {
        mode_ = -1;
        return;
    }
    // Set on every fill, even for the same sender, so that the next profile click replaces a
    // window still open from before.
    senderChanged_ = true;
    const QString from = Trim(message->GetAttr(u"from"_s));
    edtAuthor->clear();
    if (!from.isEmpty()) {
        // From "a@b/c" the author shown is "a" and the JID kept is "a@b", without the resource. A
        // sender with no "@" leaves the author empty.
        if (const qsizetype at = from.indexOf(u'@'); at >= 0)
            edtAuthor->setText(from.left(at));
        senderJid_ = from.section(u'/', 0, 0);
    } else {
        senderJid_.clear();
    }
    btnProfile->setVisible(!from.isEmpty());

    const QString sendDate = Trim(message->ChildText(u"senddate"_s));
    edtSendDate->setText(sendDate);

    bool numeric = false;
    const int state = Trim(message->ChildText(u"state"_s)).toInt(&numeric);
    // A missing or non-numeric state becomes -2, which hides the action button and stays distinct
    // from -1.
    mode_ = numeric ? state : -2;
    btnAction->setVisible(mode_ == 0 || mode_ == 1);
    if (mode_ == 0) {
        btnAction->setText(Text("017_fac"));
        lblDate->setText(Text("024_fac"));
        QDate sent;
        // A waiting message shows the day its keeping ends: sent on 2024-03-01, it gives
        // 2024-03-31 in the user's short format. An unreadable send date shows a fixed text
        // instead.
        edtDate->setText(ParseDateText(sendDate, sent)
                ? QLocale().toString(sent.addDays(kKeptDays), QLocale::ShortFormat)
                : Text("020_msg"));
    } else if (mode_ == 1) {
        btnAction->setText(Text("014_fac"));
        lblDate->setText(Text("010_fac"));
        edtDate->setText(message->ChildText(u"recdate"_s));
    }

    bool sized = false;
    // The size arrives in bytes: 1536 is shown as "1.50 KB".
    const double size = Trim(message->ChildText(u"filesize"_s)).toDouble(&sized);
    edtSize->setText(sized ? QString::number(size / 1024.0, 'f', 2) + u" KB"_s : Text("021_msg"));
}

void TSeeAudioInfoForm::btnActionClick()
{
    if (OnAction && (mode_ == 0 || mode_ == 1))
        OnAction(mode_ == 0 ? kReceive : kListen);
    close();
}

void TSeeAudioInfoForm::btnProfileClick()
{
    if (!services_ || senderJid_.isEmpty())
        return;
    // With no visible window a new one opens at a place of the service's choosing. A visible one
    // is replaced at its old position after a new fill, and otherwise just raised.
    if (!profile_ || !profile_->isVisible()) {
        profile_ = services_->ShowProfile(senderJid_, nullptr);
    } else if (senderChanged_) {
        // Copied before the delete, because the old window takes its position with it.
        const QPoint position = profile_->pos();
        delete profile_.data();
        profile_ = services_->ShowProfile(senderJid_, &position);
    }
    if (profile_) {
        profile_->show();
        profile_->raise();
    }
    senderChanged_ = false;
}

void TSeeAudioInfoForm::btnCloseClick()
{
    close();
}

void TSeeAudioInfoForm::closeEvent(QCloseEvent* event)
{
    // A profile window still open goes with the dialog; deleteLater lets events in progress finish
    // first.
    if (profile_ && profile_->isVisible())
        profile_->deleteLater();
    QDialog::closeEvent(event);
}

} // namespace rilo
