/*
 * Received SMS are kept in a numbered list, paged through in a dialog and saved to the account's
 * history file. The chat routing talks to an adapter, which drops senders the user blocks and
 * hands the other messages to the single open viewer, making one if needed. A new viewer first
 * loads the stored history and then appends what arrives, rewriting the file after each arrival.
 * CurrentIndex, counted from 1, ties together the display, the paging buttons and the call, reply
 * and profile actions, which take the sender from the message at that index. AddMessage must come
 * before Show on the adapter, since Show obeys the verdict on the last message.
 */
#include "conversations/sms_rec_form.h"

#include "conversations/rich_edit/qe_rich_edit.h"
#include "conversations/sms_compose_form.h"
#include "conversations/sms_files.h"
#include "core/event_names.h"
#include "core/jabber_id.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/session_services.h"
#include "core/xml_tag.h"
#include "platform/system_text.h"
#include "text/language_strings.h"
#include "text/text_filter.h"
#include "ui/qe_utils.h"

#include <QCloseEvent>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The one viewer shared by Current() and Instance(). As a QPointer it turns null when the dialog
// deletes itself on closing, so no stale address is left behind.
QPointer<TfrmRecSMS> currentSmsViewer;

// An SMS comes from the gateway in the sender's name ("<id>@sms.<host>"): the user blocked it
// when the account behind that address (or the address itself) is blocked.
bool SenderDenied(TJabberSession& session, const TBroadcastEnvironment& environment, const TJabberID& from)
{
    if (session.IsDeniedJid(from))
        return true;
    const QString user = from.User();
    if (user.isEmpty())
        return false;
    // The gateway address "<id>@sms.<host>" carries the account id but not the account's own
    // domain, so the id is tried at its IMS domain and then at the session's server. An empty
    // domain is skipped, because "<id>@" would name no account.
    for (const QString& domain : { environment.ImsDomainOf(user), session.GetServer() }) {
        if (!domain.isEmpty() && session.IsDenied(user + u'@' + domain))
            return true;
    }
    return false;
}

// The routing's view of the viewer.
class TRecSmsAdapter : public TRecSmsWindow {
public:
    explicit TRecSmsAdapter(std::function<TBroadcastEnvironment()> environment)
        : environment_(std::move(environment))
    {
    }

    void AddMessage(const TXMLTag& message) override
    {
        // Fetched anew for each message, so the session in use now decides, not the one that
        // existed when the adapter was made.
        const TBroadcastEnvironment environment = environment_();
        TJabberSession* session = environment.Session();
        accepted_ = session && !SenderDenied(*session, environment, TJabberID(message.GetAttr(u"from"_s)));
        if (!accepted_)
            return;
        // A viewer made here has already read the stored messages: with three in the file, this
        // one becomes number 4.
        if (TfrmRecSMS* viewer = TfrmRecSMS::Instance(environment))
            viewer->AddMessage(message);
    }

    void Show() override
    {
        // After a blocked message the window must not come up, even if an earlier message left a
        // viewer open or hidden.
        if (!accepted_)
            return;
        if (TfrmRecSMS* viewer = TfrmRecSMS::Current()) {
            viewer->show();
            viewer->raise();
        }
    }

private:
    std::function<TBroadcastEnvironment()> environment_;
    bool accepted_ = false;
};

} // namespace

QString SmsErrorText(const QString& number, const QString& code)
{
    // BROADCAST/1017_msg has no entry in the string table: its built-in text stands.
    if (code == u"401"_s)
        return FormatLangStr(u"向联系人%s发送短信失败，该联系人短信服务未开通或已经欠费"_s, { number });
    // Codes without a text of their own fall through to the general 1016_msg; "1008", for example,
    // picks 1019_msg.
    const char* key = code == u"1007"_s ? "1018_msg"
        : code == u"1008"_s             ? "1019_msg"
        : code == u"1009"_s             ? "1020_msg"
                                        : "1016_msg";
    return FormatLangStr(LangStr("BROADCAST", key), { number });
}

void ShowSmsError(const TBroadcastEnvironment& environment, const QString& number, const QString& code)
{
    environment.ShowToast(nullptr, SmsErrorText(number, code));
}

TfrmRecSMS* TfrmRecSMS::Current()
{
    return currentSmsViewer;
}

// Returns null when no viewer is open and there is no session, because the constructor
// dereferences the session. An open viewer is returned as it is, and the environment passed in is
// then ignored.
TfrmRecSMS* TfrmRecSMS::Instance(const TBroadcastEnvironment& environment)
{
    if (!currentSmsViewer && environment.Session())
        currentSmsViewer = new TfrmRecSMS(environment);
    return currentSmsViewer;
}

TfrmRecSMS::TfrmRecSMS(const TBroadcastEnvironment& environment)
    : environment_(environment)
    , session_(*environment.Session())
{
    setObjectName(u"frmRecSMS"_s);
    // Closing destroys the dialog and its list in memory, so the next viewer starts from the
    // history file.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(u"短信接收界面"_s);
    setFixedSize(400, 360);

    Label1 = Named(new QLabel(LangStr("SMS", "1701_fac"), this), u"Label1"_s, { 10, 13, 56, 18 });
    edtSenderRiloId = Named(new QLineEdit(this), u"edtSenderRiloId"_s, { 68, 10, 200, 22 });
    edtSenderRiloId->setReadOnly(true);
    btnSenderVCar
        = Named(new QPushButton(LangStr("SMS", "1702_fac"), this), u"btnSenderVCar"_s, { 280, 8, 110, 26 });
    lblCurSMS = Named(new QLabel(this), u"lblCurSMS"_s, { 10, 42, 36, 18 });
    lblCurSMS->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblSlash = Named(new QLabel(u"/"_s, this), u"lblSlash"_s, { 47, 42, 6, 18 });
    lblTotalSMS = Named(new QLabel(this), u"lblTotalSMS"_s, { 53, 42, 40, 18 });
    txtMsg = Named(new TQeRichEdit(this), u"txtMsg"_s, { 10, 64, 380, 196 });
    txtMsg->setReadOnly(true);
    plCharCount = Named(new QLabel(LangStr("SMS", "1703_fac"), this), u"plCharCount"_s, { 10, 266, 380, 40 });
    plCharCount->setWordWrap(true);
    Button1 = Named(new QPushButton(LangStr("SMS", "1704_fac"), this), u"Button1"_s, { 10, 322, 90, 28 });
    Button2 = Named(new QPushButton(LangStr("SMS", "1705_fac"), this), u"Button2"_s, { 106, 322, 90, 28 });
    btnPrev = Named(new QPushButton(LangStr("SMS", "1706_fac"), this), u"btnPrev"_s, { 222, 322, 81, 28 });
    btnNext = Named(new QPushButton(LangStr("SMS", "1707_fac"), this), u"btnNext"_s, { 309, 322, 81, 28 });

    connect(btnPrev, &QPushButton::clicked, this, [this] { btnPrevClick(); });
    connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
    connect(btnSenderVCar, &QPushButton::clicked, this, [this] { btnSenderVCarClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    if (const QString folder = environment_.SmsFilesFolder(); !folder.isEmpty())
        historyFile_ = SmsHistoryFile(folder, session_.GetUsername());
    // Runs after the labels and text field exist, since appending writes to them. AppendMessage is
    // used instead of AddMessage so that loading does not rewrite the file once per stored
    // message.
    for (const auto& stored : ReadSmsHistory(historyFile_))
        AppendMessage(*stored);
    // The viewer holds a reference to this session and the history of its user, so it closes on
    // disconnect. The QPointer guards against an event that arrives once the viewer is gone.
    sessionListener_
        = session_.Listen(u"/session"_s, [self = QPointer<TfrmRecSMS>(this)](const QString& event, TXMLTag*) {
              if (self && event == EventSessionDisconnected)
                  self->close();
          });
}

TfrmRecSMS::~TfrmRecSMS()
{
    // The check keeps a viewer constructed outside Instance() from clearing the shared pointer to
    // another one.
    if (currentSmsViewer == this)
        currentSmsViewer = nullptr;
}

void TfrmRecSMS::AddMessage(const TXMLTag& stanza)
{
    AppendMessage(stanza);
    // Kept as it arrives: a client that ends before the viewer closes loses nothing.
    SaveHistory();
}

void TfrmRecSMS::AppendMessage(const TXMLTag& stanza)
{
    ReceivedSms.push_back(TXMLTag::CreateCopy(stanza));
    lblTotalSMS->setText(QString::number(Count()));
    // The newest message becomes the current one, even while the user is reading an older one: at
    // 2 of 5, an arrival moves the display to 6 of 6.
    CurrentIndex = Count();
    ShowMessage(CurrentIndex);
}

const TXMLTag* TfrmRecSMS::CurrentMessage() const
{
    // CurrentIndex counts from 1 and the vector from 0, so index 3 reads element 2. Zero, or an
    // index past the end, gives null, which callers must check.
    return CurrentIndex >= 1 && CurrentIndex <= Count()
        ? ReceivedSms[static_cast<size_t>(CurrentIndex - 1)].get()
        : nullptr;
}

QString TfrmRecSMS::SenderUser() const
{
    const TXMLTag* message = CurrentMessage();
    return message ? TJabberID(message->GetAttr(u"from"_s)).User() : QString();
}

void TfrmRecSMS::ShowMessage(int index)
{
    lblCurSMS->setText(QString::number(index));
    const TXMLTag* message
        = index >= 1 && index <= Count() ? ReceivedSms[static_cast<size_t>(index - 1)].get() : nullptr;
    if (!message)
        return;
    edtSenderRiloId->setText(TJabberID(message->GetAttr(u"from"_s)).User());
    const TXMLTag* body = message->FirstChild(u"body"_s);
    txtMsg->SetText(FilterText(body ? body->Text() : QString()));
}

void TfrmRecSMS::FormShow()
{
    if (CurrentIndex == 0)
        CurrentIndex = 1;
    ShowMessage(CurrentIndex);
    lblTotalSMS->setText(QString::number(Count()));
}

void TfrmRecSMS::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfrmRecSMS::btnPrevClick()
{
    if (CurrentIndex <= 1)
        return;
    // Decremented before the call, so the field and the message shown agree: from 3 it shows 2,
    // and at 1 the guard above stops it.
    ShowMessage(--CurrentIndex);
}

void TfrmRecSMS::btnNextClick()
{
    if (CurrentIndex >= Count())
        return;
    ShowMessage(++CurrentIndex);
}

void TfrmRecSMS::btnSenderVCarClick()
{
    const QString user = SenderUser();
    const QString domain = user.isEmpty() ? QString() : environment_.ImsDomainOf(user);
    if (!domain.isEmpty() && environment_.ShowProfile)
        environment_.ShowProfile(user + u'@' + domain);
}

void TfrmRecSMS::Button1Click()
{
    QString jid = SenderUser();
    // The roster is searched by the account's address, not the gateway's. Without a known domain
    // the bare id is looked up instead.
    if (const QString domain = environment_.ImsDomainOf(jid); !jid.isEmpty() && !domain.isEmpty())
        jid += u'@' + domain;
    if (const TJabberRosterItem* item = jid.isEmpty() ? nullptr : session_.Roster().Find(jid)) {
        if (environment_.StartPhoneCall)
            environment_.StartPhoneCall(item->jid->User(), item->GetDisplayName(), item->jid->BareJid());
    }
    // Hidden rather than closed, whether or not a call started: the object and its messages
    // survive, and the adapter's Show can bring it back.
    hide();
}

void TfrmRecSMS::Button2Click()
{
    if (const TXMLTag* message = CurrentMessage())
        TfrmBroadcastSMS::ShowSmsComposerFor(environment_, message->GetAttr(u"from"_s));
}

void TfrmRecSMS::SaveHistory()
{
    // The whole list is rewritten each time. Without a history file nothing is written and nothing
    // counts as unsaved, so closing does not try again.
    unsaved_ = !historyFile_.isEmpty() && !WriteSmsHistory(historyFile_, ReceivedSms);
}

void TfrmRecSMS::closeEvent(QCloseEvent* event)
{
    // Each SMS was written as it came; only one whose writing failed is tried again.
    if (unsaved_)
        SaveHistory();
    QDialog::closeEvent(event);
}

// Takes a function instead of an environment so that the adapter can outlive a session and ask for
// the present one at each message.
std::unique_ptr<TRecSmsWindow> MakeRecSmsWindow(std::function<TBroadcastEnvironment()> environment)
{
    return std::make_unique<TRecSmsAdapter>(std::move(environment));
}

} // namespace rilo
