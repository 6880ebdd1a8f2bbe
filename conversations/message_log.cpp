/*
 * Appends a message as one line of XML to a log file chosen by the own user and the peer. The
 * overload taking a session only collects the path, user and toast target; the other one checks
 * the user, builds the file name, makes the folder and then writes. Problems with the folder come
 * back as false, whereas a failed open or write throws.
 */
#include "conversations/message_log.h"

#include "conversations/history_file.h"
#include "core/jabber_id.h"
#include "core/jabber_message.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/session_context.h"
#include "core/xml_tag.h"
#include "core/xml_utils.h"
#include "platform/system_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace rilo {

const char* const kInvalidLogFolderText
    = "The log directory you specified is invalid. Either turn off logging, or specify a valid path.";

QByteArray MessageLogLine(const TJabberMessage& message)
{
    // The nick and stamp go onto the element made by ToTag for this line; the message itself is
    // const and stays as it was.
    auto tag = message.ToTag();
    tag->SetAttr(u"nick"_s, message.nick);
    tag->SetAttr(u"stamp"_s, QLocale().toString(message.time, QLocale::ShortFormat));
    return WideToAnsi(tag->ToXml()) + "\r\n";
}

QString MessageLogFile(const QString& logPath, const QString& ownUser, const TJabberMessage& message)
{
    const QString folder = PathInFolder(logPath, SafePlainName(ownUser));
    const TJabberID peer(message.outgoing ? message.to : message.from);
    // The suffix keeps even an empty or dotted user part a plain name inside the folder.
    return PathInFolder(folder, SafeFileName(peer.User()) + u".his"_s);
}

bool AppendMessageToHisLog(
    const TJabberMessage& message, const QString& logPath, const QString& ownUser, TSessionUi* ui)
{
    // Tested before the path is built, so a user without a plain name returns quietly instead of
    // raising the toast about the folder.
    if (SafePlainName(ownUser).isEmpty())
        return false;
    const QString fileName = MessageLogFile(logPath, ownUser, message);
    // The empty name is caught first, so mkpath is not asked to make a folder from it. The toast
    // is skipped when ui is null, but the result is false either way.
    if (fileName.isEmpty() || !QDir().mkpath(QFileInfo(fileName).absolutePath())) {
        if (ui)
            ui->ShowRiser(QString::fromLatin1(kInvalidLogFolderText));
        return false;
    }
    QFile file(fileName);
    const QByteArray line = MessageLogLine(message);
    // Append mode keeps the earlier lines. A write that takes fewer bytes than the line holds
    // counts as a failure too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(line) != line.size())
        throw std::runtime_error("cannot write the message log");
    return true;
}

bool AppendMessageToHisLog(const TJabberMessage& message, TJabberSession& session)
{
    return AppendMessageToHisLog(
        message, session.Prefs().GetString(u"log_path"_s), session.GetUsername(), session.Context().Ui);
}

} // namespace rilo
