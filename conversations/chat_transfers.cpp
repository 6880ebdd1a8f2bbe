/*
 * Connects one chat window to the file transfer service. Outgoing files reach SendFile from the
 * button, the menu item or a drop, after checks on presence, blocks and free transfer pages. An
 * incoming offer goes from TChatOfferView, which finds the window, to TChatTransfers, which writes
 * links into the message view and records the task and its text span under the task id. A click on
 * such a link is parsed back into id and button and queued to OfferClick, which accepts or
 * refuses. The pending list holds weak references, so it does not keep tasks alive.
 */
#include "conversations/chat_transfers.h"

#include "conversations/chat_form.h"
#include "conversations/chat_windows.h"
#include "conversations/message_display.h"
#include "conversations/message_layout.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "conversations/rich_edit/url_detect.h"
#include "core/jabber_id.h"
#include "core/jabber_pres.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/xml_tag.h"
#include "media/udp_offer_link.h"
#include "media/vexa_udp_task.h"
#include "text/language_strings.h"
#include "ui/qe_utils.h"
#include "ui/riser_window.h"

#include <QAction>
#include <QDateTime>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

constexpr int kGrey = 0x808080;
// The high byte is blue here, the reverse of the usual 0xRRGGBB order, so new colours must be
// written the same way.
constexpr int kBlue = 0xFF0000;

// Changes just the colour of the attributes in force at the caret, so size, boldness and the rest
// carry over into the inserted text.
void InsertInColor(TQeRichEdit& view, const QString& text, int color)
{
    TCharAttributes attributes = view.SelAttributes();
    attributes.color = ColorFromValue(color);
    view.SetSelAttributes(attributes);
    view.InsertText(text);
}

void CaretToEnd(TQeRichEdit& view)
{
    view.SetSel(view.TextLength(), 0);
}

// The local paths among dropped data.
QStringList DroppedPaths(const QMimeData* data)
{
    QStringList paths;
    // Missing data and data without URLs both give an empty list, which eventFilter takes as a
    // drag that is not its own.
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

} // namespace

// Moves the caret to the end first, so a notice never lands inside older text. The indent is set
// before the insert it applies to: 0 for the heading, 9 for the text below it.
void AppendStatusLine(TJabberSession& session, const QString& text, TQeRichEdit& view)
{
    CaretToEnd(view);
    view.SetParaIndent(0, 0);
    const QString stamp
        = FormatDateTimeText(session.Prefs().GetString(u"timestamp_format"_s), QDateTime::currentDateTime());
    InsertInColor(view, u'[' + stamp + u']', kGrey);
    InsertInColor(view, session.GetUsername() + u":\r\n"_s, kBlue);
    view.SetParaIndent(9, 0);
    InsertInColor(view, text + u"\r\n"_s, kGrey);
}

void AppendLinkLine(TQeRichEdit& view, const QString& text)
{
    const int start = view.SelStart();
    view.InsertText(text + u" \r\n"_s);
    // The link covers the text but not the trailing space, because MsgListURLClick looks the
    // clicked text up unchanged in savedFiles_.
    view.SetSel(start, static_cast<int>(text.size()));
    TCharAttributes attributes = view.SelAttributes();
    attributes.bold = true;
    attributes.link = true;
    view.SetSelAttributes(attributes);
    // The 2 steps over the space and the line break, which counts as one position. With start 100
    // and a text of 12 characters, the link spans 100 to 111 and the caret ends at 114.
    view.SetSel(start + static_cast<int>(text.size()) + 2, 0);
}

// ---- the window's side ----

TChatTransfers::TChatTransfers(TfrmChat& form, const TChatEnvironment& environment)
    : QObject(&form)
    , form_(form)
    , environment_(environment)
{
    setObjectName(u"ChatTransfers"_s);
    btnTransfile = new QPushButton(LangStr("ChatWin", "012_men"), &form);
    btnTransfile->setObjectName(u"btnTransfile"_s);
    // Beside the other tools under the view.
    for (QHBoxLayout* row : form.findChildren<QHBoxLayout*>()) {
        // A layout that does not hold btnFace answers -1, so the search goes on until the row with
        // that button is found.
        if (const int at = row->indexOf(form.btnFace); at >= 0) {
            row->insertWidget(at + 1, btnTransfile);
            break;
        }
    }
    mnuSendFile = new QAction(LangStr("ChatWin", "012_men"), &form);
    mnuSendFile->setObjectName(u"mnuSendFile"_s);
    if (form.advpopOption)
        form.advpopOption->insertAction(
            form.advpopOption->actions().isEmpty() ? nullptr : form.advpopOption->actions().first(),
            mnuSendFile);
    // Button and menu item share this handler. It catches exceptions because they must not travel
    // through Qt's signal delivery.
    const auto send = [this] {
        try {
            btnTransfileClick();
        } catch (const std::exception& error) {
            qWarning("chat send file: %s", error.what());
        }
    };
    connect(btnTransfile, &QPushButton::clicked, this, send);
    connect(mnuSendFile, &QAction::triggered, this, send);
    connect(
        form.MsgList, &TQeRichEdit::URLClick, this, [this](const QString& text) { MsgListURLClick(text); });
    form.setAcceptDrops(true);
    // Drag events go to the child widget under the pointer first, so the two text fields need the
    // filter as well as the window.
    for (QWidget* target : { static_cast<QWidget*>(&form), static_cast<QWidget*>(form.MsgList),
             static_cast<QWidget*>(form.MsgOut2) })
        target->installEventFilter(this);
}

TChatTransfers::~TChatTransfers() = default;

TJabberSession& TChatTransfers::Session() const
{
    return form_.Session();
}

// Null when the window runs without the transfer service, so callers test the result before
// sending.
TVexaUDPController* TChatTransfers::Udp() const
{
    return environment_.Transfers ? environment_.Transfers->Controller() : nullptr;
}

QWidget* TChatTransfers::ChatWidget()
{
    return &form_;
}

QTabWidget* TChatTransfers::FilePages()
{
    return form_.QePageFile;
}

void TChatTransfers::Toast(const QString& text)
{
    if (environment_.Transfers)
        environment_.Transfers->Ui().Toast(&form_, text);
    else
        ShowRiserPlain(&form_, text);
}

void TChatTransfers::PlaySystemSound()
{
    if (environment_.Transfers)
        environment_.Transfers->Ui().PlayNotifySound(1);
    else
        PlayNotifySound(1);
}

void TChatTransfers::AppendStatusLine(const QString& text)
{
    // The qualifier is required: without it the name would resolve to this member function, whose
    // parameters do not match.
    rilo::AppendStatusLine(Session(), text, *form_.MsgList);
}

void TChatTransfers::AppendLinkLine(const QString& text)
{
    // Remembering the path is what lets MsgListURLClick open it as a local document; text that is
    // not in this set goes to OpenLinkInBrowser.
    savedFiles_.insert(text);
    rilo::AppendLinkLine(*form_.MsgList, text);
}

void TChatTransfers::AlertIncoming(bool quiet, const QString& text)
{
    form_.AlertIncoming(quiet, text);
}

void TChatTransfers::LogTransferEvent(const QString& text, const QString& jid)
{
    events_.append(jid + u' ' + text);
}

// More than a query: a refusal also shows the toast, so callers need no message of their own. With
// 4 pages open the answer is true, with 5 it is false.
bool TChatTransfers::CanAddFilePage()
{
    if (form_.QePageFile->count() < MaxFilePages)
        return true;
    Toast(LangStr("Roster", "361"));
    return false;
}

// Finds the page by its tab caption and removes the first match. QTabWidget::removeTab does not
// delete the page widget, so its owner still has to. The page control is hidden once it is empty.
void TChatTransfers::RemoveFilePage(const QString& caption)
{
    QTabWidget* pages = form_.QePageFile;
    for (int i = 0; i < pages->count(); ++i) {
        if (pages->tabText(i) == caption) {
            pages->removeTab(i);
            break;
        }
    }
    pages->setVisible(pages->count() > 0);
}

// ---- pending tasks ----

void TChatTransfers::AddUdpTask(const QString& id, TVexaBaseUDPTask& task)
{
    // The first entry for an id wins and a repeat is ignored, so RemoveUdpTask can stop at its
    // first match.
    for (const auto& entry : udpTasks_) {
        if (entry.first == id)
            return;
    }
    // The task must already be owned by a shared_ptr, or weak_from_this yields an empty reference.
    // An entry whose task has died still counts in UdpTaskCount until it is removed.
    udpTasks_.append({ id, task.weak_from_this() });
}

// Forgets a pending task and, with sendClose, first tells the peer. The close goes to PeerAddress,
// or to PeerJid while no address is known. A failed send is swallowed so that the entry is removed
// regardless.
void TChatTransfers::RemoveUdpTask(const QString& id, bool sendClose)
{
    for (qsizetype i = 0; i < udpTasks_.size(); ++i) {
        if (udpTasks_[i].first != id)
            continue;
        if (sendClose) {
            try {
                if (const auto task = udpTasks_[i].second.lock(); task && Udp())
                    Udp()->SendUdpTaskClose(
                        task->PeerAddress.isEmpty() ? task->PeerJid : task->PeerAddress, id);
            } catch (const std::exception&) {
            }
        }
        // id may refer into this very entry, as it does when RemoveUdpTaskByObject calls, so it
        // must not be read after this line.
        udpTasks_.removeAt(i);
        return;
    }
}

void TChatTransfers::RemoveUdpTaskByObject(TVexaBaseUDPTask& task, bool sendClose)
{
    for (const auto& entry : udpTasks_) {
        if (entry.second.lock().get() == &task) {
            RemoveUdpTask(entry.first, sendClose);
            // The call above changed the list under this loop, so the iteration must not continue.
            return;
        }
    }
}

// Sends a close for each task that is still alive, with a try block per entry so that one failed
// send does not keep the others from being told. The entries themselves stay in udpTasks_.
void TChatTransfers::CloseAllUdpTasks()
{
    for (const auto& entry : udpTasks_) {
        try {
            if (const auto task = entry.second.lock(); task && Udp())
                Udp()->SendUdpTaskClose(
                    task->PeerAddress.isEmpty() ? task->PeerJid : task->PeerAddress, entry.first);
        } catch (const std::exception&) {
        }
    }
}

void TChatTransfers::AddStopTask(const QString& kind, int start, int length)
{
    stopTasks_.append({ kind, start, length });
}

// ---- sending ----

bool TChatTransfers::WarnBlocked()
{
    // Filled in by CheckBlockJid and used to pick the first half of the toast. A true result means
    // blocked and already reported, so callers just return.
    bool byUser = false;
    if (!Session().CheckBlockJid(TJabberID(form_.PeerJid()), byUser))
        return false;
    Toast(LangStr("ChatWin", byUser ? "060_msg" : "061_msg") + u',' + LangStr("ChatWin", "062_msg"));
    return true;
}

bool TChatTransfers::PeerHasPresence() const
{
    // Looks up the bare JID with an empty resource; no presence found counts as the contact being
    // away.
    return Session().PPDB().FindPres(TJabberID(form_.PeerJid()).BareJid(), QString()) != nullptr;
}

void TChatTransfers::SendFile(const QString& path)
{
    if (environment_.Transfers)
        environment_.Transfers->StartFileSend(form_.PeerJid(), path, this);
    AppendStatusLine(LangStr("Roster", "360") + path);
}

// Runs the cheap checks first so that the file chooser does not open when sending is impossible. A
// contact missing from the roster skips the subscription and block checks.
void TChatTransfers::btnTransfileClick()
{
    if (!CanAddFilePage())
        return;
    if (!PeerHasPresence()) {
        Toast(LangStr("ChatWin", "001_msg"));
        return;
    }
    if (const TJabberRosterItem* item = Session().Roster().Find(form_.PeerJid())) {
        if (item->ask == "subscribe"_L1) {
            Toast(LangStr("ChatWin", "056_msg"));
            return;
        }
        if (item->IsDenied() || item->IsBlocked()) {
            Toast(LangStr("ChatWin", item->IsDenied() ? "060_msg" : "061_msg") + u','
                + LangStr("ChatWin", "062_msg"));
            return;
        }
    }
    if (!environment_.Transfers)
        return;
    const QStringList files = environment_.Transfers->Ui().ChooseSendFiles(&form_);
    if (files.isEmpty())
        return;
    // Counted again because several files may have been chosen. With 3 pages open and 3 files, 6
    // exceeds 5 and none is sent, rather than just the first two.
    if (files.size() + form_.QePageFile->count() > MaxFilePages) {
        Toast(LangStr("Roster", "361"));
        return;
    }
    for (const QString& file : files)
        SendFile(file);
}

void TChatTransfers::DropFiles(const QStringList& paths)
{
    if (WarnBlocked())
        return;
    if (!PeerHasPresence()) {
        Toast(LangStr("ChatWin", "001_msg"));
        PlaySystemSound();
        return;
    }
    // Folders count towards the limit although they are skipped below: 2 open pages and 4 dropped
    // paths make 6, and the whole drop is refused.
    if (paths.size() + form_.QePageFile->count() > MaxFilePages) {
        Toast(LangStr("Roster", "361"));
        PlaySystemSound();
        return;
    }
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir()) {
            // A folder is reported and passed over; the remaining paths are still sent.
            Toast(LangStr("ChatWin", "005_msg") + path);
            PlaySystemSound();
        } else {
            SendFile(path);
        }
    }
}

bool TChatTransfers::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // QDragEnterEvent and QDragMoveEvent both derive from QDropEvent, so one cast serves both.
        // Move events need accepting too, or the drop could be turned down while the pointer
        // travels.
        auto* drag = static_cast<QDropEvent*>(event);
        if (!DroppedPaths(drag->mimeData()).isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = DroppedPaths(drop->mimeData());
        if (!paths.isEmpty()) {
            drop->acceptProposedAction();
            try {
                DropFiles(paths);
            } catch (const std::exception& error) {
                qWarning("chat drop: %s", error.what());
            }
            // Consuming the event keeps the text field from inserting the dropped URLs itself.
            // Drops without local files fall through to the widget's normal handling.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- offer links ----

void TChatTransfers::MsgListURLClick(const QString& text)
{
    const TOfferLink link = ParseOfferLink(text);
    if (!link.Valid) {
        // Files this window linked open as documents; what peers wrote by the rule that made
        // it a link in the view.
        if (savedFiles_.contains(text))
            QDesktopServices::openUrl(QUrl::fromLocalFile(text));
        else
            OpenLinkInBrowser(text);
        return;
    }
    const QString taskId = link.GuidText;
    // Text that is not a number becomes 0, which OfferClick treats as a refusal like any value
    // other than 1.
    const int button = link.Button.toInt();
    // As the window message was: handled after the click's own handling.
    QMetaObject::invokeMethod(
        this, [this, taskId, button] { OfferClick(taskId, button); }, Qt::QueuedConnection);
}

void TChatTransfers::OfferClick(const QString& taskId, int button)
{
    try {
        TVexaUDPController* udp = Udp();
        // Looked up by id only now, since the task may have ended after the click. The shared
        // pointer keeps it alive to the end of this function, even past Destroy.
        const std::shared_ptr<TVexaBaseUDPTask> task = udp ? udp->FindTask(taskId).lock() : nullptr;
        if (!task)
            return;
        if (task->TaskType != "file"_L1) {
            task->SetOfferTimeout(false, false);
            return;
        }
        // Returns before the task is removed from the pending list, so an offer from a blocked
        // contact stays open and can still be refused.
        if (button == 1 && WarnBlocked())
            return;
        RemoveUdpTaskByObject(*task, false);
        const auto refuse = [&] {
            // Set before the task is destroyed, because WithdrawOffer chooses its notice by this
            // state.
            task->OfferState = 1;
            udp->SendUdpTaskClose(task->PeerAddress.isEmpty() ? task->PeerJid : task->PeerAddress, taskId);
            task->Destroy();
        };
        if (button != 1) {
            refuse();
        } else if (CanAddFilePage()) {
            // Transfers needs no null test here: a task was found, so Udp() was not null, and that
            // requires the service.
            environment_.Transfers->StartFileReceive(
                *task, task->PeerJid, task->Desc, this, task->OfferHosts, task->FileSize, task->FileName);
            task->SetOfferTimeout(false, false);
        } else {
            refuse();
        }
    } catch (const std::exception& error) {
        qWarning("offer answer: %s", error.what());
    }
}

bool TChatTransfers::MayClearView()
{
    // Pending offers are recorded as character offsets into the view, and clearing it would leave
    // them pointing at nothing.
    if (UdpTaskCount() < 1)
        return true;
    Toast(LangStr("ChatWin", "017_msg"));
    return false;
}

void TChatTransfers::FormCloseQuery()
{
    if (environment_.Transfers) {
        for (TfrmTransfer* transfer : environment_.Transfers->OpenWindows()) {
            // Windows of other chats are left alone, and those already closing are not cancelled a
            // second time.
            if (transfer->Chat() == this && transfer->Mode != TfrmTransfer::ModeClosing)
                transfer->btnCancelClick();
        }
    }
    CloseAllUdpTasks();
}

void TChatTransfers::SetLinkEffect(int start, int length, bool on)
{
    // Works through its own cursor, so the user's caret and selection do not move. Both ends are
    // clamped to the text length because the view may have become shorter since the span was
    // recorded.
    QTextCursor range(form_.MsgList->document());
    range.setPosition(std::min(start, form_.MsgList->TextLength()));
    range.setPosition(std::min(start + length, form_.MsgList->TextLength()), QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setAnchor(on);
    range.mergeCharFormat(format);
}

// Writes the offer's children in order: type "0" is plain text, any other type becomes a bracketed
// link. The links are formatted in a second pass, since their trailers name the span of the whole
// offer, which is known only after the last one is written.
void TChatTransfers::ShowTransferOffer(TVexaBaseUDPTask& task, const QString& stopKind, const TXMLTag& offer)
{
    TQeRichEdit& view = *form_.MsgList;
    const QString guid = task.GuidText();
    QList<TXMLTag*> contents;
    for (TXMLTag* content : offer.ChildTagsNamed(u"content"_s))
        contents.append(content);
    const auto prefix = [&] {
        view.InsertText(u" "_s);
        InsertInColor(view, QString(), kGrey);
        if (environment_.Display)
            InsertTextWithEmoticons(*environment_.Display, view, u"(I)"_s);
        else
            view.InsertText(u"(I)"_s);
        view.InsertText(u" "_s);
    };
    QList<int> linkStarts;
    int linkIndex = 0;
    for (qsizetype i = 0; i < contents.size(); ++i) {
        const TXMLTag& content = *contents[i];
        const QString text = content.Text();
        CaretToEnd(view);
        if (content.GetAttr(u"type"_s) != "0"_L1) {
            ++linkIndex;
            QString button = content.GetAttr(u"buttype"_s);
            if (button.isEmpty())
                button = QString::number(linkIndex).rightJustified(2, u'0');
            if (i == 0) {
                view.SetParaIndent(6, 0);
                prefix();
            }
            CaretToEnd(view);
            // The 2 skips the "[ " inserted before the link text, so start is the first character
            // of the link itself.
            const int start = view.SelStart() + 2;
            const int length = static_cast<int>(text.size()) + OfferLinkTrailerLength;
            const std::optional<QString> linkText = MakeOfferLinkText(text, guid, start, length, button);
            if (!linkText)
                return; // positions past the trailer's four digits: the offer cannot be linked
            InsertInColor(view, u"[ "_s + *linkText + u" ]"_s, kGrey);
            // Start and length are stored in pairs in one flat list; the code below relies on that
            // layout.
            linkStarts.append(start);
            linkStarts.append(length);
        } else {
            if (i == 0) {
                view.SetParaIndent(6, 9);
                prefix();
            }
            InsertInColor(view, text, kGrey);
            if (i == contents.size() - 1)
                view.InsertText(u"\r\n"_s);
        }
    }
    if (linkStarts.isEmpty())
        return;
    const int spanStart = linkStarts.first();
    // From the start of the first link to the end of the last. Links stored as 100, 60, 164, 60
    // give 164 + 60 - 100 = 124, and the digits become "01000124".
    const int spanLength = linkStarts[linkStarts.size() - 2] + linkStarts.last() - spanStart;
    // Other kinds get working links but no bookkeeping, so they neither hold up MayClearView nor
    // have a span for WithdrawOffer.
    if (stopKind == "filestop"_L1) {
        AddStopTask(stopKind, spanStart, spanLength);
        AddUdpTask(guid, task);
        offerSpans_.insert(guid, { spanStart, spanLength });
    }
    const QString digits = QString::number(spanStart).rightJustified(4, u'0')
        + QString::number(spanLength).rightJustified(4, u'0');
    for (qsizetype i = 0; i < linkStarts.size(); i += 2) {
        const int start = linkStarts[i];
        const int end = start + linkStarts[i + 1];
        // The trailer's positions name the whole offer span.
        if (digits.size() == 8) {
            // Overwrites the eight position digits, which end two characters before the link does:
            // for a link ending at 160, positions 150 to 157. Equal length keeps the stored
            // positions of later links valid.
            view.SetSel(end - 10, 8);
            view.InsertText(digits);
        }
        view.SetSel(start, linkStarts[i + 1]);
        TCharAttributes attributes = view.SelAttributes();
        attributes.bold = true;
        attributes.size = 10;
        attributes.link = true;
        view.SetSelAttributes(attributes);
        // The trailer is there for the click only.
        QTextCursor trailer(view.document());
        trailer.setPosition(end - OfferLinkTrailerLength);
        trailer.setPosition(end, QTextCursor::KeepAnchor);
        QTextCharFormat hidden;
        hidden.setForeground(Qt::transparent);
        hidden.setFontPointSize(1);
        // Each character's advance shrinks to (almost) nothing.
        hidden.setFontLetterSpacingType(QFont::PercentageSpacing);
        hidden.setFontLetterSpacing(1);
        trailer.mergeCharFormat(hidden);
    }
    CaretToEnd(view);
    form_.AlertIncoming(false, LangStr("ChatWin", "057_msg"));
}

// Disables the links in either case. The pending entry is dropped and a notice shown just for
// "filestop" offers with notify set; no close message is sent from here.
void TChatTransfers::WithdrawOffer(TVexaBaseUDPTask& task, bool notify)
{
    const QString guid = task.GuidText();
    if (const auto span = offerSpans_.constFind(guid); span != offerSpans_.constEnd())
        SetLinkEffect(span->first, span->second, false);
    if (!notify || task.StopKind != "filestop"_L1)
        return;
    RemoveUdpTask(guid, false);
    const QString text = LangStr("Transfer", task.OfferState == 1 ? "066_msg" : "059_msg");
    AppendStatusLine(text);
    Toast(text);
}

// ---- the controller's view of the chat windows ----

bool TChatOfferView::ShowTransferOffer(
    TVexaBaseUDPTask& task, const QString& stopKind, const QString& peerJid, const TXMLTag& offer)
{
    const TJabberID id(peerJid);
    // An unset callback counts as no window, and the controller then gets false.
    TfrmChat* window = open_ ? open_(id.BareJid(), id.Resource()) : nullptr;
    if (!window || !window->Transfers())
        return false;
    window->Transfers()->ShowTransferOffer(task, stopKind, offer);
    // Kept as a QPointer, so a window closed before the withdrawal reads as null instead of
    // dangling.
    windows_.insert(task.GuidText(), window);
    return true;
}

void TChatOfferView::WithdrawOffer(TVexaBaseUDPTask& task, bool notify)
{
    // take removes the entry as it reads it, so a second withdrawal of the same task finds no
    // window and does nothing.
    const QPointer<TfrmChat> window = windows_.take(task.GuidText());
    if (window && window->Transfers())
        window->Transfers()->WithdrawOffer(task, notify);
}

} // namespace rilo
