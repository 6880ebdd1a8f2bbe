// File transfers: an incoming offer with its links in the chat window, the transfer pages of a
// send and a receive under the view with the notices, and the transfer window's two pages.

#include "conversations/chat_form.h"
#include "conversations/chat_transfers.h"
#include "conversations/history_manager.h"
#include "conversations/message_display.h"
#include "core/jabber_profile.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/session_context.h"
#include "core/xml_tag.h"
#include "media/file_transfer.h"
#include "media/vexa_udp_controller.h"
#include "media/vexa_udp_task.h"
#include "render_chat_session.h"
#include "render_registry.h"
#include "text/language_strings.h"

#include <QFile>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// Dialogs that answer at once.
class TRenderTransferUi : public rilo::TTransferUi {
public:
    void Toast(QWidget*, const QString&) override { }
    void PlayNotifySound(int) override { }
    // The answer is a filled optional even while sendFile is empty, so a cancelled dialog is never
    // played. The scene sets the path before it asks for a file.
    std::optional<QString> ChooseSendFile(QWidget*, const QString&) override { return sendFile; }
    QStringList ChooseSendFiles(QWidget*) override { return {}; }
    // Accepts the proposal as it stands: the folder and the name are joined and no other place is
    // chosen.
    std::optional<QString> ChooseSaveFile(
        QWidget*, const QString&, const QString& folder, const QString& name) override
    {
        return folder + u'/' + name;
    }
    bool AskChooseAgain() override { return false; }
    // True for any size, so the pictures do not depend on how full the disk of the machine is.
    bool HasFreeDiskSpace(const QString&, qint64) override { return true; }
    void Notify(QWidget*, const QString&) override { }
    void OpenFile(const QString&) override { }

    QString sendFile;
};

// A chat window of alice with bob on a session that never connects, with file transfers on a
// loopback socket.
struct TTransferScene : rilo::render::TChatSession {
    // The base is built first, so the context exists here, and ui is declared before transfers,
    // which is given it.
    TTransferScene()
        : transfers(context, ui)
    {
        session.Prefs().SetString(u"xfer_path"_s, folder.path());
        rilo::TUdpControllerOptions options;
        // The socket is bound to the loopback address and the host address given out is the
        // loopback too, so the transfers stay on this machine.
        options.BindAddress = QHostAddress(QHostAddress::LocalHost);
        options.HostAddress = [] { return u"127.0.0.1"_s; };
        udp = std::make_unique<rilo::TVexaUDPController>(
            context, rilo::TVexaUDPController::DefaultPort, options);
        // The controller and the transfers have to be in place before OpenChat, because the chat
        // window is created from the environment.
        transfers.SetController(udp.get());
        environment.Transfers = &transfers;
        OpenChat(u"bob@example.net/pc"_s);
        window->resize(520, 520);
    }
    // The body of a destructor runs before the members are destroyed, so the windows go while the
    // transfers and the controller still exist: first the transfer windows, then the chat window.
    ~TTransferScene()
    {
        for (rilo::TfrmTransfer* transfer : transfers.OpenWindows())
            delete transfer;
        delete window;
    }

    // Makes a file of exactly the given size, filled with one letter, in the scene's folder. The
    // path is returned even when the file could not be opened.
    QString File(const QString& name, qsizetype size)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(size, 'x'));
        return path;
    }

    // bob's offer of a file, as the datagram controller shows it.
    rilo::TVexaBaseUDPTask& Offer(const QString& name, qint64 size)
    {
        // CreateTask gives a weak pointer, and the shared one taken here ends with this method.
        // The returned reference therefore holds only as long as the controller keeps the task.
        const std::shared_ptr<rilo::TVexaBaseUDPTask> task = udp->CreateTask(QUuid::createUuid()).lock();
        task->TaskType = u"file"_s;
        task->PeerJid = u"bob@example.net"_s;
        task->FileName = name;
        task->FileSize = size;
        task->Desc = rilo::LangStr("Transfer", "012_msg");
        task->OfferHosts = { u"127.0.0.1:5999"_s };
        rilo::TXMLTag offer(u"file"_s);
        // Adds one piece of the notice. The button attribute is set only when a button is given;
        // the plain pieces go without it.
        const auto add = [&](const QString& type, const QString& text, const QString& button = {}) {
            rilo::TXMLTag* content = offer.AddChildWithText(u"content"_s, text);
            content->SetAttr(u"type"_s, type);
            if (!button.isEmpty())
                content->SetAttr(u"buttype"_s, button);
        };
        // The pieces are added in reading order: the peer's nick with its text, the piece with
        // button 01, a joining text, the piece with button 02 and the full stop.
        add(u"0"_s, u"小王 "_s + rilo::LangStr("Transfer", "068_msg"));
        add(u"1"_s, rilo::LangStr("AudioInfoUnit", "017_fac"), u"01"_s);
        add(u"0"_s, rilo::LangStr("Transfer", "067_msg"));
        add(u"1"_s, rilo::LangStr("Transfer", "069_msg"), u"02"_s);
        add(u"0"_s, u"."_s);
        window->Transfers()->ShowTransferOffer(*task, u"filestop"_s, offer);
        return *task;
    }

    TRenderTransferUi ui;
    rilo::TFileTransfers transfers;
    std::unique_ptr<rilo::TVexaUDPController> udp;
};

} // namespace

RILO_RENDER("file_transfer")
{
    TTransferScene scene;
    rilo::TfrmChat& window = *scene.window;
    rilo::TChatTransfers& chat = *window.Transfers();

    // The size of 245760 bytes is exactly 240 × 1024.
    rilo::TVexaBaseUDPTask& offer = scene.Offer(u"季度报告.doc"_s, 245760);
    shots.Shot(u"chat_offer"_s, window);

    // A send to bob and the accepted offer, each on its page.
    const QString path = scene.File(u"会议纪要.txt"_s, 52000);
    // The path is given here, so no file has to be chosen.
    scene.transfers.StartFileSend(u"bob@example.net/pc"_s, path, &chat);
    chat.AppendStatusLine(rilo::LangStr("Roster", "360") + path);
    // The offer is taken out of the chat before the receive starts. Its fields are still read in
    // the next statement, so this call has to leave the task itself alive.
    chat.RemoveUdpTaskByObject(offer, false);
    scene.transfers.StartFileReceive(
        offer, offer.PeerJid, offer.Desc, &chat, offer.OfferHosts, offer.FileSize, offer.FileName);
    // No data flows in the scene, so the bars are set by hand: 35 for the send and 80 for the
    // receive, which tells the two pages apart. A window without a bar is skipped.
    for (rilo::TfrmTransfer* transfer : scene.transfers.OpenWindows()) {
        if (transfer->TabProgress)
            transfer->TabProgress->setValue(transfer->Mode == rilo::TfrmTransfer::ModeSending ? 35 : 80);
    }
    shots.Shot(u"chat_transfers"_s, window);

    // What a finished receive leaves in the view.
    chat.AppendStatusLine(rilo::LangStr("Transfer", "036_msg") + u',' + rilo::LangStr("Transfer", "065_msg"));
    chat.AppendLinkLine(scene.folder.filePath(u"季度报告.doc"_s));
    shots.Shot(u"chat_received"_s, window);

    // The window of a send whose file is chosen in the dialog.
    scene.ui.sendFile = path;
    // With an empty path the file comes from the ui, whose sendFile was set just before. No window
    // may come back, and then there is no picture.
    if (rilo::TfrmTransfer* send = scene.transfers.StartFileSend(u"bob@example.net/pc"_s, QString(), &chat))
        shots.Shot(u"send_window"_s, *send);
    // The sends are in this list as well, so the mode picks out the receive. Its notebook is set
    // to the first page before the picture.
    for (rilo::TfrmTransfer* transfer : scene.transfers.OpenWindows()) {
        if (transfer->Mode == rilo::TfrmTransfer::ModeReceive) {
            transfer->Notebook1->setCurrentIndex(0);
            shots.Shot(u"receive_window"_s, *transfer);
        }
    }
}
