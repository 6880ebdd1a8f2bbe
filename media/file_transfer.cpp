/*
 * Sends and receives files between two chat users, one window per transfer, over a UDP task made
 * by the shared controller. A sender offers the file in an iq, waits for the task to connect, then
 * deflates and sends one piece for each "sended" report. A receiver chooses where to save,
 * connects to the offered hosts and inflates the blocks to disk up to the announced size. Mode
 * holds the stage a window is in and decides what its OK button does. TFileTransfers opens the
 * windows and finds them again by task guid.
 */
#include "media/file_transfer.h"

#include "core/app_folders.h"
#include "core/jabber_id.h"
#include "core/jabber_pres.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/session_context.h"
#include "core/timer.h"
#include "core/xml_tag.h"
#include "media/relay_file.h"
#include "media/udp_datagram.h"
#include "media/vexa_udp_controller.h"
#include "media/vexa_udp_task.h"
#include "text/language_strings.h"
#include "ui/public_function.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace rilo {

// Accepts both kinds of separator, so "C:\a\b.txt" and "a/b.txt" both give "b.txt". Without a
// separator, lastIndexOf returns -1 and the whole text is kept. A path ending in a separator gives
// an empty name, as do "." and "..", which are steps in a path and cannot name a file.
QString TransferBaseName(const QString& path)
{
    QString name = path;
    name.replace(u'\\', u'/');
    name = name.mid(name.lastIndexOf(u'/') + 1);
    return name == ".."_L1 || name == "."_L1 ? QString() : name;
}

QString TransferSizeText(qint64 bytes)
{
    return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 2) + u"KB"_s;
}

// Rounds to the nearest percent, so 2 of 3 gives 67 and 995 of 1000 already gives 100; a result of
// 100 is no proof that the transfer is complete. A total of zero or less gives 0 and avoids the
// division.
int TransferPercent(qint64 done, qint64 total)
{
    if (total <= 0)
        return 0;
    return static_cast<int>(std::lround(static_cast<double>(done) * 100.0 / static_cast<double>(total)));
}

namespace {

QString Quoted(const QString& name)
{
    return u'"' + name + u'"';
}

} // namespace

// ---- the window ----

TfrmTransfer::TfrmTransfer(TFileTransfers& transfers, TTransferChat* chat)
    : TfrmDockable(transfers.Context(), transfers.Windows())
    , transfers_(transfers)
    , chatWidget_(chat ? chat->ChatWidget() : nullptr)
    , chat_(chat)
{
    // Closing the window also schedules its deletion, so the destructor below is where a transfer
    // finally lets go of its file, task and tab.
    setObjectName(u"frmTransfer"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(LangStr("Transfer", "021_msg"));
    BuildControls();
    vtsOutTimer_ = MakeTimer(transfers.Context().Timers);
    vtsOutTimer_->SetHandler([this] { VTSOutTimerTimer(); });
    vtsDisconnectTimer_ = MakeTimer(transfers.Context().Timers);
    vtsDisconnectTimer_->SetHandler([this] { VTSDisconnectTimerTimer(); });
    senderWatch_ = MakeTimer(transfers.Context().Timers);
    senderWatch_->SetHandler([this] { SenderSilenceTimer(); });
    transfers_.Register(this);
}

TfrmTransfer::~TfrmTransfer()
{
    transfers_.Unregister(this);
    StopSenderThread();
    FreeRelay();
    // The file is closed before it is removed, because Windows refuses to delete a file that is
    // still open. DeleteOnDestroy is set while a receive is unfinished, so a partial file does not
    // stay behind.
    file_.close();
    if (DeleteOnDestroy && !FilePath.isEmpty())
        QFile::remove(FilePath);
    FreeTask();
    if (tabSheet_) {
        // The tab widget is fetched before the sheet is deleted. Deleting a page takes it out of
        // the QTabWidget, so the count afterwards covers the other transfers and an empty panel is
        // hidden.
        QTabWidget* pages = Chat() ? Chat()->FilePages() : nullptr;
        delete tabSheet_;
        if (pages)
            pages->setVisible(pages->count() > 0);
    }
}

// The receive page is added first and the send page second. PrepareSend and StartReceive select
// them by index, 1 and 0, so the order of the two addWidget calls on Notebook1 must stay.
void TfrmTransfer::BuildControls()
{
    resize(393, 251);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    Notebook1 = new QStackedWidget(this);
    Notebook1->setObjectName(u"Notebook1"_s);
    layout->addWidget(Notebook1, 1);

    auto row = [](QVBoxLayout* page, const QString& caption, QWidget* field) {
        auto* line = new QHBoxLayout;
        line->addWidget(new QLabel(caption));
        line->addWidget(field, 1);
        page->addLayout(line);
    };
    auto pathRow = [](QVBoxLayout* page, const QString& caption, QLineEdit* edit, QPushButton* browse) {
        auto* line = new QHBoxLayout;
        line->addWidget(new QLabel(caption));
        line->addWidget(edit, 1);
        line->addWidget(browse);
        page->addLayout(line);
    };
    auto named = [this]<class T>(T* widget, const QString& name) {
        widget->setObjectName(name);
        return widget;
    };

    auto* receive = new QWidget;
    auto* receiveLayout = new QVBoxLayout(receive);
    // Names and file names come from the peer: shown as they are, never as markup.
    txtFrom = named(new QLabel, u"txtFrom"_s);
    txtFrom->setTextFormat(Qt::PlainText);
    row(receiveLayout, u"文件来自:"_s, txtFrom);
    receiveLayout->addWidget(new QLabel(u"附加信息:"_s));
    txtRCVMsg = named(new QTextEdit, u"txtRCVMsg"_s);
    txtRCVMsg->setReadOnly(true);
    receiveLayout->addWidget(txtRCVMsg, 1);
    edtRCVFileName = named(new QLineEdit, u"edtRCVFileName"_s);
    btnBrowsRCV = named(new QPushButton(u"另存为"_s), u"btnBrowsRCV"_s);
    pathRow(receiveLayout, u"保存文件:"_s, edtRCVFileName, btnBrowsRCV);
    Notebook1->addWidget(receive);

    auto* send = new QWidget;
    auto* sendLayout = new QVBoxLayout(send);
    txtTO = named(new QLabel, u"txtTO"_s);
    txtTO->setTextFormat(Qt::PlainText);
    row(sendLayout, u"文件发给:"_s, txtTO);
    edtSendFileName = named(new QLineEdit, u"edtSendFileName"_s);
    btnBrowsSend = named(new QPushButton(u"浏览"_s), u"btnBrowsSend"_s);
    pathRow(sendLayout, u"发送文件:"_s, edtSendFileName, btnBrowsSend);
    sendLayout->addWidget(new QLabel(u"附加信息:"_s));
    txtSendMsg = named(new QTextEdit, u"txtSendMsg"_s);
    sendLayout->addWidget(txtSendMsg, 1);
    Notebook1->addWidget(send);

    auto* bottom = new QHBoxLayout;
    lblStatus = named(new QLabel, u"lblStatus"_s);
    lblStatus->setTextFormat(Qt::PlainText);
    bar1 = named(new QProgressBar, u"bar1"_s);
    bar1->setTextVisible(false);
    btnOK = named(new QPushButton(u"确定"_s), u"btnOK"_s);
    btnOK->setDefault(true);
    btnCancel = named(new QPushButton(u"取消"_s), u"btnCancel"_s);
    bottom->addWidget(lblStatus, 1);
    bottom->addWidget(bar1, 1);
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    layout->addLayout(bottom);

    // Wraps a click handler so that an exception ends here with a log line. Qt does not support
    // exceptions passing out of a slot through its event loop.
    auto guarded = [this](void (TfrmTransfer::*handler)()) {
        return [this, handler] {
            try {
                (this->*handler)();
            } catch (const std::exception& error) {
                qWarning("file transfer: %s", error.what());
            }
        };
    };
    connect(btnOK, &QPushButton::clicked, this, guarded(&TfrmTransfer::btnOKClick));
    connect(btnCancel, &QPushButton::clicked, this, guarded(&TfrmTransfer::btnCancelClick));
    connect(btnBrowsSend, &QPushButton::clicked, this, guarded(&TfrmTransfer::btnBrowsSendClick));
    connect(btnBrowsRCV, &QPushButton::clicked, this, guarded(&TfrmTransfer::btnBrowsRCVClick));
    // textEdited fires for the user's typing but not for setText, so the places that fill the
    // field from code do not come back through this handler.
    connect(edtSendFileName, &QLineEdit::textEdited, this, guarded(&TfrmTransfer::edtSendFileNameChange));
    // Ctrl+Enter in a message box acts like the OK button, while plain Enter still starts a new
    // line. The widget context limits each shortcut to the box that has the focus.
    for (QTextEdit* edit : { txtRCVMsg, txtSendMsg }) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), edit);
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, guarded(&TfrmTransfer::btnOKClick));
    }
}

// Needs an active session. StartFileSend and StartFileReceive open no window without one.
TJabberSession& TfrmTransfer::Session() const
{
    return *transfers_.Context().ActiveSession;
}

TVexaUDPController* TfrmTransfer::Udp() const
{
    return transfers_.Controller();
}

// The pointer is meant for immediate use, since the lock is dropped on return. Code that may free
// the task while working with it, such as SendNextBlock and FreeTask, locks task_ itself and keeps
// the shared pointer.
TVexaBaseUDPTask* TfrmTransfer::Task() const
{
    return task_.lock().get();
}

// Gives the chat only while its widget is still set. Callers ask again for each use, because the
// user can close the chat while the transfer runs.
TTransferChat* TfrmTransfer::Chat() const
{
    return chatWidget_ ? chat_ : nullptr;
}

// Looks the contact up by bare address first and by full address second. For someone not in the
// roster, bareFallback decides what is shown: the sender's page keeps the resource, the receiver's
// page drops it.
QString TfrmTransfer::DisplayName(const QString& jid, bool bareFallback) const
{
    const TJabberID id(jid);
    const TJabberRoster& roster = Session().Roster();
    const TJabberRosterItem* item = roster.Find(id.BareJid());
    if (!item)
        item = roster.Find(id.FullJid());
    if (item)
        return item->GetDisplayName();
    return bareFallback ? id.BareJid() : id.FullJid();
}

// ---- sending ----

bool TfrmTransfer::PrepareSend(const QString& peer, const QString& path)
{
    // A false result means the window is of no use, and StartFileSend deletes it. That covers a
    // peer who is not online, a cancelled file dialog and an empty file.
    Mode = ModeSendNew;
    Notebook1->setCurrentIndex(1);
    const TJabberID id(peer);
    // A bare address names an account and not one connected client. The offer has to reach a
    // particular client, so the full address is taken from the peer's presence; without a presence
    // there is nobody to send to.
    if (id.Resource().isEmpty()) {
        const TJabberPres* presence = Session().PPDB().FindPres(id.BareJid(), QString());
        if (!presence) {
            transfers_.Ui().Toast(Chat() ? Chat()->ChatWidget() : nullptr, LangStr("ChatWin", "001_msg"));
            Mode = ModeClosing;
            return false;
        }
        Peer = presence->FromJid().FullJid();
    } else {
        Peer = id.FullJid();
    }
    txtTO->setText(DisplayName(Peer, false));
    txtTO->setToolTip(PlainToolTip(Peer));
    btnOK->setText(LangStr("ChatWin", "004_fac"));

    QString file = path;
    if (file.isEmpty()) {
        const std::optional<QString> chosen = transfers_.Ui().ChooseSendFile(this, QString());
        if (!chosen)
            return false;
        file = *chosen;
    }
    FilePath = file;
    // Refuses just the size 0. A file that does not exist passes this test and is reported by
    // SendFirstBlock once the peer has connected.
    if (GetFileSizeOrMinusOne(file) == 0) {
        transfers_.Ui().Toast(nullptr, LangStr("Transfer", "078_msg") + Name() + u'"');
        return false;
    }
    edtSendFileName->setText(file);
    txtSendMsg->setPlainText(LangStr("Transfer", "012_msg"));
    // A path handed in by the caller is offered at once, without showing the window. A file picked
    // in the dialog leaves the window open, so that the user can still edit the message or change
    // the file before pressing OK.
    if (!path.isEmpty()) {
        btnOKClick();
    } else {
        ShowDockable(*this);
        activateWindow();
        raise();
    }
    return true;
}

void TfrmTransfer::btnBrowsSendClick()
{
    if (const std::optional<QString> chosen = transfers_.Ui().ChooseSendFile(this, FilePath)) {
        FilePath = *chosen;
        edtSendFileName->setText(FilePath);
    }
}

void TfrmTransfer::edtSendFileNameChange()
{
    FilePath = edtSendFileName->text();
}

// Builds the offer that the peer answers. The task id ties later messages and connections to this
// window, and the host entries are the endpoints where the peer can try to reach it. Nothing is
// sent while the session is inactive.
void TfrmTransfer::SendOffer()
{
    TJabberSession& session = Session();
    auto iq = std::make_unique<TXMLTag>(u"iq"_s);
    iq->SetAttr(u"to"_s, Peer);
    iq->SetAttr(u"id"_s, session.NewID());
    iq->SetAttr(u"type"_s, u"set"_s);
    TXMLTag* query = iq->AddChild(u"query"_s);
    query->SetAttr(u"xmlns"_s, u"Vexa:iq:udp"_s);
    query->AddChildWithText(u"taskid"_s, GuidText(TaskGuid));
    query->AddChildWithText(u"type"_s, u"file"_s);
    // Measured at the time of the offer and kept for the tab's size label. The receiving side in
    // this code holds the data to the announced size: more bytes stop the transfer, fewer leave it
    // incomplete.
    OfferedSize = GetFileSizeOrMinusOne(FilePath);
    TXMLTag* desc = query->AddChildWithText(u"desc"_s, txtSendMsg->toPlainText());
    desc->SetAttr(u"filename"_s, Name());
    desc->SetAttr(u"filesize"_s, QString::number(OfferedSize));
    for (const QString& host : Udp()->GetLocalEndpoints())
        query->AddChildWithText(u"host"_s, host);
    if (session.Active())
        session.SendTag(std::move(iq));
}

// Does whatever the current Mode makes of the button: offer the file, accept it, or open it once
// received. PrepareSend and StartReceive also call it directly, so that an automatic start takes
// the same path as a click.
void TfrmTransfer::btnOKClick()
{
    switch (Mode) {
    case ModeSendNew: {
        Mode = ModeSending;
        btnOK->setEnabled(false);
        btnBrowsSend->setEnabled(false);
        edtSendFileName->setReadOnly(true);
        txtSendMsg->setReadOnly(true);
        // Each offer gets a fresh id, by which FindByGuid later leads relay requests back to this
        // window.
        TaskGuid = QUuid::createUuid();
        try {
            if (!Udp())
                return;
            const std::shared_ptr<TVexaBaseUDPTask> task = Udp()->CreateTask(TaskGuid, this).lock();
            task->PeerJid = TJabberID(Peer).BareJid();
            task->PeerAddress = Peer;
            // The handlers are in place before the offer goes out, so an early answer from the
            // peer finds them ready.
            BindTask(*task);
            lblStatus->setText(LangStr("Transfer", "028_msg"));
            lblStatus->repaint();
            lblStatus->setText(LangStr("Transfer", "029_msg"));
            SendOffer();
            lblStatus->setText(LangStr("Transfer", "030_msg"));
            AddTransferTab(true);
            hide();
            if (TTransferChat* chat = Chat()) {
                chat->CheckFilePanel();
                chat->LogTransferEvent(LangStr("Transfer", "021_msg") + FilePath, Peer);
            }
        } catch (const std::exception& error) {
            qWarning("file offer: %s", error.what());
        }
        break;
    }
    case ModeReceive: {
        // With a live task the hosts from the offer are tried over UDP. Without one the transfer
        // can still be accepted in-band, and if that is not possible either, the user is told and
        // the window closes.
        if (TVexaBaseUDPTask* task = Task()) {
            BindTask(*task);
            lblStatus->setText(LangStr("Transfer", "025_msg"));
            task->Connect(Hosts);
        } else if (!AcceptInBand()) {
            transfers_.Ui().Toast(nullptr, LangStr("Transfer", "024_msg"));
            close();
            return;
        }
        btnOK->setEnabled(false);
        btnBrowsRCV->setEnabled(false);
        edtRCVFileName->setReadOnly(true);
        // The tab is made before the window hides, because from then on it is where the user sees
        // the progress and can cancel.
        AddTransferTab(false);
        if (TTransferChat* chat = Chat()) {
            chat->CheckFilePanel();
            chat->LogTransferEvent(
                LangStr("Transfer", "026_msg") + FilePath + u' ' + LangStr("Transfer", "027_msg"), Peer);
        }
        hide();
        break;
    }
    case ModeReceived:
        transfers_.Ui().OpenFile(FilePath);
        break;
    case ModeSending:
        close();
        break;
    default:
        break;
    }
}

// Connects the task's callbacks to this window. Each one captures a watch on life_ and tests it
// before touching the window, so a callback that arrives after the window has gone does nothing.
void TfrmTransfer::BindTask(TVexaBaseUDPTask& task)
{
    task_ = task.weak_from_this();
    task.Owner = this;
    const TLifeToken::TWatch alive = life_.Watch();
    // Turns a method that takes the task as its first argument into such a guarded callback.
    // OnBlock and OnPeerClose are written out by hand because their methods do not take the task.
    auto guard = [this, alive](auto handler) {
        return [this, alive, handler](TVexaBaseUDPTask& t, auto&&... args) {
            if (alive)
                (this->*handler)(t, args...);
        };
    };
    task.OnBlock = [this, alive](TVexaBaseUDPTask&, const QByteArray& block) {
        if (alive)
            BlockReceived(block);
    };
    task.OnStatus = guard(&TfrmTransfer::TaskStatus);
    task.OnFail = guard(&TfrmTransfer::TaskFailed);
    task.OnPeerClose = [this, alive](TVexaBaseUDPTask&) {
        if (alive)
            PeerCancelled();
    };
}

void TfrmTransfer::UnbindTask()
{
    // task_ is emptied before the callbacks are cleared, so Task() returns null from this point
    // and other code sees the window as having no task.
    if (const std::shared_ptr<TVexaBaseUDPTask> task = std::exchange(task_, {}).lock()) {
        task->OnBlock = nullptr;
        task->OnStatus = nullptr;
        task->OnFail = nullptr;
        task->OnPeerClose = nullptr;
        task->Owner = nullptr;
    }
}

void TfrmTransfer::FreeTask()
{
    // The shared pointer is taken first because UnbindTask empties task_. Destroy comes last, when
    // the callbacks are already cleared, so nothing it sets off can call back into this window.
    const std::shared_ptr<TVexaBaseUDPTask> task = task_.lock();
    UnbindTask();
    if (task)
        task->Destroy();
}

void TfrmTransfer::TaskStatus(TVexaBaseUDPTask& task)
{
    if (task.State == "connected"_L1) {
        // The connect answer may come again: the data starts once. From now on the task
        // watches the sender's silence.
        if (Mode == ModeReceive && !file_.isOpen()) {
            // The watch may be running from an earlier failed attempt, after which TaskFailed left
            // the receiver waiting for the sender to connect.
            senderWatch_->Stop();
            OpenReceiveFile();
        } else if (Mode == ModeSending && !deflater_) {
            SendFirstBlock();
        }
    } else if (task.State == "sended"_L1 && Mode == ModeSending && deflater_) {
        // One piece goes out for each "sended" report, so the file is read at the pace of the task
        // and is not loaded into memory as a whole.
        SendNextBlock();
    }
}

void TfrmTransfer::SetProgress(qint64 done, qint64 total)
{
    const int percent = TransferPercent(done, total);
    bar1->setValue(percent);
    if (TabProgress && TabProgress->value() != percent)
        TabProgress->setValue(percent);
}

// Reports a failure in the chat and then ends the transfer through the cancel path, which also
// tells the peer. NotifyCancel is cleared first; otherwise btnCancelClick would add a note saying
// that the user cancelled.
void TfrmTransfer::FailSendNotes(const QString& text)
{
    transfers_.Ui().Toast(nullptr, text);
    if (TTransferChat* chat = Chat()) {
        chat->LogTransferEvent(text, Peer);
        chat->AppendStatusLine(text);
    }
    NotifyCancel = false;
    btnCancelClick();
}

void TfrmTransfer::SendFirstBlock()
{
    if (!QFileInfo::exists(FilePath)) {
        FailSendNotes(FormatLangStr(LangStr("P2P", "156"), { Name() }));
        return;
    }
    // The presence of deflater_ marks the sending as started. TaskStatus tests it, so a second
    // "connected" does not begin the file again.
    deflater_.emplace();
    file_.setFileName(FilePath);
    if (!file_.open(QIODevice::ReadOnly)) {
        FailSendNotes(FormatLangStr(LangStr("P2P", "156"), { Name() }));
        return;
    }
    // PrepareSend has already refused empty files, but the file may have been emptied while the
    // offer was waiting for an answer.
    if (file_.size() == 0) {
        FailSendNotes(FormatLangStr(LangStr("P2P", "157"), { Name() }));
        return;
    }
    bar1->setMaximum(100);
    FileSize = file_.size();
    SendNextBlock();
}

void TfrmTransfer::SendNextBlock()
{
    // Holding the shared pointer keeps the task object alive to the end of this call, even though
    // the last step frees it.
    const std::shared_ptr<TVexaBaseUDPTask> task = task_.lock();
    if (!task)
        return;
    if (file_.pos() < FileSize) {
        try {
            const QByteArray piece = file_.read(BlockPiece);
            // The position is still short of FileSize, so an empty read means an error or a file
            // that has become shorter. It is treated as a failure, since no progress would be made
            // from here.
            if (piece.isEmpty())
                throw EZlibError("read error: " + file_.errorString().toStdString());
            // The flag marks the last piece and is worked out after the read has moved the
            // position. A file of 100 bytes read 40 at a time would give false at 40, false at 80
            // and true at 100.
            task->SendBlock(deflater_->Piece(piece, file_.pos() >= FileSize));
            SetProgress(file_.pos(), FileSize);
        } catch (const std::exception& error) {
            qWarning("file send: %s", error.what());
            transfers_.Ui().Toast(nullptr, LangStr("Transfer", "006_msg"));
            const QString note
                = LangStr("Transfer", "023_msg") + FilePath + u' ' + LangStr("Transfer", "041_msg");
            if (TTransferChat* chat = Chat()) {
                chat->LogTransferEvent(note, Peer);
                chat->AppendStatusLine(note);
            }
            NotifyCancel = false;
            btnCancelClick();
        }
        return;
    }
    // Reached by the report that follows the last piece, so a file of three pieces takes four
    // calls. The end is sent before FreeTask, which destroys the task that has to send it.
    deflater_.reset();
    task->SendEnd();
    file_.close();
    FreeTask();
    btnOK->setEnabled(true);
    if (TTransferChat* chat = Chat()) {
        chat->LogTransferEvent(
            LangStr("Transfer", "023_msg") + FilePath + LangStr("Transfer", "053_msg"), Peer);
        chat->AppendStatusLine(
            LangStr("Transfer", "023_msg") + Quoted(Name()) + u',' + LangStr("Transfer", "053_msg"));
    }
    if (TabProgress)
        TabProgress->setValue(100);
    transfers_.Ui().Toast(nullptr, Quoted(Name()) + u',' + LangStr("Transfer", "055_msg"));
    close();
}

// ---- receiving ----

void TfrmTransfer::StartReceive(TVexaBaseUDPTask& task, const QString& peer, const QString& desc,
    const QStringList& hosts, qint64 size, const QString& name)
{
    // Prepares the window, runs the save dialog and, if nothing went wrong meanwhile, accepts the
    // file. The dialog runs its own event loop, so the peer, the chat or the task may be gone when
    // it returns; the checks after it deal with each case.
    task_ = task.weak_from_this();
    task.Owner = this;
    // A peer's close reaches the window from now on, also while the save dialog is open.
    const TLifeToken::TWatch alive = life_.Watch();
    task.OnPeerClose = [this, alive](TVexaBaseUDPTask&) {
        if (alive)
            PeerCancelled();
    };
    TaskGuid = task.Guid();
    Hosts = hosts;
    // Messages go to the address recorded in the task when it has one. The peer argument serves as
    // the fallback and as the source of the displayed name.
    Peer = task.PeerAddress.isEmpty() ? peer : task.PeerAddress;
    Mode = ModeReceive;
    Notebook1->setCurrentIndex(0);
    txtFrom->setText(DisplayName(peer, true));
    txtFrom->setToolTip(PlainToolTip(peer));
    // Just the last part of the offered name is kept, so folders named by the sender have no say
    // in where the file is saved.
    offeredName_ = TransferBaseName(name);
    description_ = desc;
    FileSize = size;

    // The answer is stored and acted on last. Refusing sends a close to the peer, which makes
    // sense only when the transfer still exists after the dialog.
    const bool refused = !RunSaveDialog();
    if (CloseAfterDialog) {
        RestoreChat();
        close();
        return;
    }
    // The chat window it was accepted in closed meanwhile.
    if (chat_ && !Chat()) {
        chat_ = nullptr;
        close();
        return;
    }
    // The task ended while the dialog was open, so there is nothing left to accept or refuse and
    // the window closes without notes.
    if (!Udp() || Udp()->FindTaskByGuid(TaskGuid).expired()) {
        RestoreChat();
        task_.reset();
        close();
        return;
    }
    if (refused) {
        // A refusal counts as a cancel by the user: btnCancelClick tells the peer and writes the
        // notes to the chat.
        NotifyCancel = true;
        btnCancelClick();
        RestoreChat();
        return;
    }
    RestoreChat();
    edtRCVFileName->setText(FilePath);
    setWindowTitle(LangStr("Transfer", "021_msg") + offeredName_);
    txtRCVMsg->setPlainText(description_);
    bar1->setMaximum(100);
    transfers_.Ui().Notify(this, LangStr("Transfer", "019_msg") + txtFrom->text());
    btnOKClick();
}

// Asks for a target until one has enough free space. It returns false when the user closes the
// dialog or declines to choose again. It minimises the chat window, so callers follow it with
// RestoreChat.
bool TfrmTransfer::RunSaveDialog()
{
    QString folder = Session().Prefs().GetString(u"xfer_path"_s);
    if (folder.isEmpty())
        folder = GetAppPath();
    QDir().mkpath(folder);
    if (QWidget* chat = Chat() ? Chat()->ChatWidget() : nullptr)
        chat->showMinimized();
    // The dialog opens with the path chosen earlier, if there is one, and otherwise with the
    // offered name.
    const QString start = FilePath.isEmpty() ? offeredName_ : FilePath;
    for (;;) {
        // True just while the dialog is up. PeerCancelled and closeEvent read it and then set
        // CloseAfterDialog instead of closing the window under the running dialog.
        DialogOpen = true;
        const std::optional<QString> chosen
            = transfers_.Ui().ChooseSaveFile(this, LangStr("Transfer", "065_msg"), folder, start);
        DialogOpen = false;
        if (!chosen)
            return false;
        FilePath = *chosen;
        if (transfers_.Ui().HasFreeDiskSpace(FilePath, FileSize))
            return true;
        if (!transfers_.Ui().AskChooseAgain())
            return false;
    }
}

// Touches the chat only if it is still minimised, so a window the user has already brought back
// keeps its state.
void TfrmTransfer::RestoreChat()
{
    if (QWidget* chat = Chat() ? Chat()->ChatWidget() : nullptr; chat && chat->isMinimized())
        chat->showNormal();
}

void TfrmTransfer::btnBrowsRCVClick()
{
    // Takes over what was typed in the field, so the dialog starts from that path. If the dialog
    // is cancelled, the field keeps its text.
    FilePath = edtRCVFileName->text();
    if (RunSaveDialog())
        edtRCVFileName->setText(FilePath);
    RestoreChat();
}

void TfrmTransfer::OpenReceiveFile()
{
    // From here the file counts as unfinished, and the destructor removes it unless
    // ReceiveFinished clears the flag.
    DeleteOnDestroy = true;
    inflater_.emplace();
    FilePath = edtRCVFileName->text();
    file_.setFileName(FilePath);
    // An existing file of the same name is emptied, since the data is written from the beginning.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot create " + FilePath.toStdString());
}

void TfrmTransfer::BlockReceived(const QByteArray& block)
{
    // inflater_ exists from OpenReceiveFile until ReceiveFinished, so a block outside that span is
    // ignored.
    if (Mode != ModeReceive || !inflater_)
        return;
    // An empty block is the sender's end mark. ReceiveFinished then decides whether what has
    // arrived is the whole file.
    if (block.isEmpty()) {
        ReceiveFinished();
        return;
    }
    try {
        // The limit is checked against what is still to come: with 1,000 bytes announced and 900
        // written, 100 more are accepted and 101 end the transfer. An exception thrown in here is
        // caught below and handled like a failed write.
        inflater_->Block(block, [this](QByteArrayView bytes) {
            // The announced size is the most there may be: a small block may inflate to far
            // more, so nothing past it reaches the disk.
            if (bytes.size() > FileSize - file_.pos())
                throw std::runtime_error("more data than announced");
            if (file_.write(bytes.data(), bytes.size()) != bytes.size())
                throw std::runtime_error("write error: " + file_.errorString().toStdString());
        });
        SetProgress(file_.pos(), FileSize);
    } catch (const std::exception& error) {
        qWarning("file receive: %s", error.what());
        ReceiveWriteFailed();
        return;
    }
    // The data is whole: the file is complete without waiting for the sender's end, which
    // may be lost.
    if (inflater_->Ended() && file_.pos() == FileSize)
        ReceiveFinished();
}

// Removes the tab itself, because with NotifyCancel cleared neither btnCancelClick nor closeEvent
// does so. The cancel path still tells the peer to stop.
void TfrmTransfer::ReceiveWriteFailed()
{
    const QString text = LangStr("Transfer", "040_msg") + FilePath + LangStr("Transfer", "041_msg");
    transfers_.Ui().Toast(nullptr, text);
    if (TTransferChat* chat = Chat()) {
        chat->RemoveFilePage(TabCaption);
        chat->LogTransferEvent(text, Peer);
        chat->AppendStatusLine(text);
    }
    NotifyCancel = false;
    btnCancelClick();
}

void TfrmTransfer::ReceiveFinished()
{
    bar1->setValue(bar1->maximum());
    // The task goes with the receive: nothing of the peer's comes here any more.
    FreeTask();
    // Complete only at the stream's end with the announced size.
    const bool complete = inflater_->Ended() && file_.pos() == FileSize && file_.flush();
    // Without the inflater, BlockReceived ignores any further block, so the receive cannot be
    // finished twice.
    inflater_.reset();
    if (!complete) {
        // DeleteOnDestroy is still set here, so the incomplete file is removed along with the
        // window.
        transfers_.Ui().Toast(nullptr, LangStr("Transfer", "042_msg"));
        close();
        return;
    }
    // The file is closed before the chat shows a link to it, so the user opens a file that is
    // fully written.
    file_.close();
    Mode = ModeReceived;
    btnOK->setEnabled(true);
    DeleteOnDestroy = false;
    // Must come before close, which takes the tab away: ReceivedNotes does nothing without the
    // tab's progress bar.
    ReceivedNotes(Quoted(Name()) + u',' + LangStr("Transfer", "036_msg"));
    close();
}

void TfrmTransfer::ReceivedNotes(const QString& alertText)
{
    if (!TabProgress)
        return;
    TabProgress->setValue(100);
    if (TTransferChat* chat = Chat()) {
        const QString saved = LangStr("Transfer", "036_msg") + u',' + LangStr("Transfer", "065_msg");
        chat->AppendStatusLine(saved);
        chat->AppendLinkLine(FilePath);
        chat->LogTransferEvent(saved + FilePath, Peer);
        chat->AlertIncoming(false, alertText);
    }
}

void TfrmTransfer::ChatNotes(const QString& text, bool alert)
{
    if (TTransferChat* chat = Chat()) {
        chat->AppendStatusLine(text);
        chat->LogTransferEvent(text, Peer);
        if (alert)
            chat->AlertIncoming(false, text);
    }
}

// ---- failures, cancels, closes ----

void TfrmTransfer::SendOwnCandidates()
{
    // Sends this side's endpoints under the same task id after its own attempt to connect has
    // failed. Unlike the offer it carries no type or description, since the peer already knows the
    // transfer.
    TJabberSession& session = Session();
    auto iq = std::make_unique<TXMLTag>(u"iq"_s);
    iq->SetAttr(u"type"_s, u"set"_s);
    iq->SetAttr(u"to"_s, Peer);
    iq->SetAttr(u"id"_s, session.NewID());
    TXMLTag* query = iq->AddChild(u"query"_s);
    query->SetAttr(u"xmlns"_s, u"Vexa:iq:udp"_s);
    query->AddChildWithText(u"taskid"_s, GuidText(TaskGuid));
    for (const QString& host : Udp()->GetLocalEndpoints())
        query->AddChildWithText(u"host"_s, host);
    if (session.Active())
        session.SendTag(std::move(iq));
}

// A failure while connecting is not yet the end: the receiver sends its own endpoints and waits,
// and the sender moves on to a relay. A failure in any other state means that an established
// transfer broke, so the user is told and the window closes.
void TfrmTransfer::TaskFailed(TVexaBaseUDPTask& task)
{
    const bool connecting = task.State == "connecting"_L1;
    if (Mode == ModeReceive) {
        if (connecting) {
            SendOwnCandidates();
            WatchSender();
            return;
        }
        transfers_.Ui().Toast(nullptr, LangStr("Transfer", "042_msg"));
        close();
    } else if (Mode == ModeSending) {
        if (connecting) {
            StartRelay();
            return;
        }
        transfers_.Ui().Toast(nullptr, LangStr("Transfer", "043_msg"));
        FreeTask();
        Mode = ModeSendNew;
        btnOK->setEnabled(true);
        if (TTransferChat* chat = Chat())
            chat->LogTransferEvent(
                LangStr("Transfer", "044_msg") + FilePath + u' ' + LangStr("Transfer", "041_msg"), Peer);
        close();
    }
}

// A null TaskGuid means that nothing has been offered yet, so the peer has no task to close.
void TfrmTransfer::SendUdpClose()
{
    if (Udp() && !TaskGuid.isNull())
        Udp()->SendUdpTaskClose(Peer, GuidText(TaskGuid));
}

void TfrmTransfer::btnCancelClick()
{
    try {
        // Without a task the peer needs no UDP close, for example when the user gives up before
        // making the offer.
        if (!Task()) {
            close();
            return;
        }
        SendUdpClose();
        // WA_DeleteOnClose leaves the deletion to the event loop, so the members used for the
        // notes below are still valid after this call.
        close();
        if (TTransferChat* chat = NotifyCancel ? Chat() : nullptr) {
            chat->RemoveFilePage(TabCaption);
            chat->LogTransferEvent(
                LangStr("Transfer", "032_msg") + FilePath + LangStr("Transfer", "033_msg"), Peer);
            chat->AppendStatusLine(
                LangStr("Transfer", "034_msg") + FilePath + LangStr("Transfer", "035_msg"));
        }
    } catch (const std::exception& error) {
        qWarning("file transfer cancel: %s", error.what());
    }
}

void TfrmTransfer::PeerCancelled()
{
    // The wording depends on the side: a receiver is told that the sender stopped, a sender that
    // the receiver did.
    if (Mode == ModeReceive)
        transfers_.Ui().Toast(nullptr, LangStr("Transfer", "059_msg"));
    else if (Mode == ModeSendNew || Mode == ModeSending)
        transfers_.Ui().Toast(nullptr, LangStr("Transfer", "060_msg"));
    if (TTransferChat* chat = Chat()) {
        const QString text = LangStr("Transfer", "002_msg") + FilePath + LangStr("Transfer", "035_msg");
        chat->LogTransferEvent(text, Peer);
        chat->AppendStatusLine(text);
    }
    // The peer ended the transfer itself, so it needs no notice when the task is freed.
    if (TVexaBaseUDPTask* task = Task())
        task->NotifyOnFree = false;
    if (DialogOpen)
        CloseAfterDialog = true;
    else
        close();
}

void TfrmTransfer::closeEvent(QCloseEvent* event)
{
    // The save dialog runs inside StartReceive: the window closes when it returns.
    if (DialogOpen) {
        CloseAfterDialog = true;
        event->ignore();
        return;
    }
    // The window lives on until the event loop deletes it. The timers are stopped now so that none
    // of them fires for a closed transfer in between.
    vtsOutTimer_->Stop();
    vtsDisconnectTimer_->Stop();
    senderWatch_->Stop();
    StopSenderThread();
    FreeRelay();
    if (TTransferChat* chat = NotifyCancel ? Chat() : nullptr; chat && !TabCaption.isEmpty())
        chat->RemoveFilePage(TabCaption);
    CloseInBand();
    // Takes the window out of FindByGuid and AnyRunningOutsideChats while it waits for its
    // deletion.
    Mode = ModeClosing;
    TfrmDockable::closeEvent(event);
    event->accept();
}

// ---- the tab ----

void TfrmTransfer::AddTransferTab(bool sending)
{
    // A transfer without a chat gets no tab, and TabProgress then stays unset, which SetProgress
    // and the final notes allow for.
    QTabWidget* pages = Chat() ? Chat()->FilePages() : nullptr;
    if (!pages)
        return;
    // Counts on from the last tab's caption and not from the number of tabs. With tabs 1 and 3
    // open the next is 4, whereas counting would give a second 3, and RemoveFilePage finds pages
    // by caption.
    const int number = pages->count() > 0 ? pages->tabText(pages->count() - 1).toInt() + 1 : 1;
    TabCaption = QString::number(number);
    const QString n = TabCaption;
    auto* sheet = new QWidget;
    sheet->setObjectName(u"sheetFileSend"_s + n);
    sheet->setFont(QFont(LangStr("Transfer", "001_msg"), 9));
    const QColor color = pages->palette().color(QPalette::WindowText);
    auto label = [&](const QString& name, const QString& text, int top, int height) {
        auto* item = new QLabel(text, sheet);
        item->setObjectName(name + n);
        item->setTextFormat(Qt::PlainText);
        item->setGeometry(1, top, 114, height);
        QPalette palette = item->palette();
        palette.setColor(QPalette::WindowText, color);
        item->setPalette(palette);
        return item;
    };
    label(u"PagfilePanel"_s, LangStr("Transfer", sending ? "008_msg" : "031_msg"), 0, 17);
    const QString name = sending ? Name() : offeredName_;
    label(u"PagFileName"_s, LangStr("Transfer", "062_msg") + name, 21, 17)
        ->setToolTip(PlainToolTip(LangStr("Transfer", "062_msg") + name));
    // The sender's tab shows OfferedSize because FileSize is not set until SendFirstBlock opens
    // the file. The receiver has FileSize from the offer.
    label(u"PagFileSize"_s,
        LangStr("Transfer", "063_msg") + TransferSizeText(sending ? OfferedSize : FileSize), 40, 17);
    auto* progress = new QProgressBar(sheet);
    progress->setObjectName(u"AdvProgressBar"_s + n);
    progress->setGeometry(1, 59, 94, 13);
    progress->setRange(0, 100);
    progress->setTextVisible(false);
    progress->setStyleSheet(u"QProgressBar { border: 1px solid teal; background: white; }"
                            "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                            "stop:0 teal, stop:1 white); }"_s);
    auto* stop = new QToolButton(sheet);
    stop->setObjectName(u"pagCloseFile"_s + n);
    stop->setGeometry(96, 59, 13, 13);
    stop->setAutoRaise(true);
    stop->setText(u"×"_s);
    stop->setToolTip(LangStr("Transfer", "001_hit"));
    // Passing this window as the context object makes Qt drop the connection when the window is
    // destroyed, so the button cannot call into a deleted window.
    connect(stop, &QToolButton::clicked, this, [this] { btnCancelClick(); });
    sheet->setMinimumSize(116, 76);
    pages->addTab(sheet, TabCaption);
    pages->show();
    tabSheet_ = sheet;
    TabProgress = progress;
}

// ---- the program's transfers ----

TFileTransfers::TFileTransfers(TSessionContext& context, TTransferUi& ui, TShellWindowServices* windows)
    : context_(context)
    , ui_(ui)
    , windows_(windows)
{
}

TFileTransfers::~TFileTransfers()
{
    // Windows still open go with the transfers they belong to.
    const QList<TfrmTransfer*> open = open_;
    // Walks a copy of the list, because each window's destructor calls Unregister while the loop
    // is running.
    for (TfrmTransfer* window : open)
        delete window;
}

// Returns null without an active session or a controller, and also when PrepareSend gives up. In
// that case the window is deleted directly, as nothing has been offered to the peer.
TfrmTransfer* TFileTransfers::StartFileSend(const QString& peer, const QString& path, TTransferChat* chat)
{
    if (!context_.ActiveSession || !controller_)
        return nullptr;
    auto* window = CreateDockable<TfrmTransfer>(*this, chat);
    if (!window->PrepareSend(peer, path)) {
        window->Mode = TfrmTransfer::ModeClosing;
        delete window;
        return nullptr;
    }
    return window;
}

TfrmTransfer* TFileTransfers::StartFileReceive(TVexaBaseUDPTask& task, const QString& peer,
    const QString& desc, TTransferChat* chat, const QStringList& hosts, qint64 size, const QString& name)
{
    if (!context_.ActiveSession || !controller_)
        return nullptr;
    auto* window = CreateDockable<TfrmTransfer>(*this, chat);
    // StartReceive waits in the save dialog, and the window may be closed and deleted by the time
    // it returns. The QPointer then gives the caller null instead of a dangling pointer.
    QPointer<TfrmTransfer> alive = window;
    window->StartReceive(task, peer, desc, hosts, size, name);
    return alive;
}

TfrmTransfer* TFileTransfers::FindByGuid(const QUuid& guid) const
{
    for (TfrmTransfer* window : open_) {
        // A closing window keeps its guid until it is deleted, so it is skipped here and cannot be
        // handed a new relay.
        if (window->TaskGuid == guid && window->Mode != TfrmTransfer::ModeClosing)
            return window;
    }
    return nullptr;
}

// Reports transfers under way that have no chat window. A receive counts from the moment its save
// dialog opens, because Mode is set before that.
bool TFileTransfers::AnyRunningOutsideChats() const
{
    return std::any_of(open_.begin(), open_.end(), [](const TfrmTransfer* window) {
        const bool running = window->Mode == TfrmTransfer::ModeSending || window->Mode == TfrmTransfer::ModeReceive
            || window->Mode == TfrmTransfer::ModeRelayReceive;
        return running && !window->Chat();
    });
}

TRelayOwner* TFileTransfers::FindTaskOwnerWindow(const QString& guid, QString& peerJid)
{
    // Text that is not a valid guid finds no window. peerJid is written only when a window is
    // returned and otherwise keeps the caller's value.
    const std::optional<QUuid> id = GuidFromText(guid);
    TfrmTransfer* window = id ? FindByGuid(*id) : nullptr;
    // A transfer that went on in-band takes no relay.
    if (window && window->InBand())
        window = nullptr;
    if (window)
        peerJid = window->Peer;
    return window;
}

void TFileTransfers::AdoptRelaySession(TRelayOwner& owner, std::unique_ptr<TQeVTSSession> negotiation)
{
    // Finds the window by comparing addresses, so no cast from TRelayOwner is needed. If the owner
    // is not among the open transfers, the negotiation is destroyed with its unique_ptr on return.
    for (TfrmTransfer* window : open_) {
        if (window == &owner) {
            window->AdoptRelay(std::move(negotiation));
            return;
        }
    }
}

} // namespace rilo
