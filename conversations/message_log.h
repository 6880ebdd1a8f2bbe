#pragma once

// The legacy ".his" log of received normal messages: one line per message in the system code
// page, under pref "log_path" and the own user's folder.

#include <QByteArray>
#include <QString>

namespace rilo {

class TJabberMessage;
class TJabberSession;
class TSessionUi;

// The toast shown when the log folder cannot be made.
extern const char* const kInvalidLogFolderText;

// The log line of a message: its element (TJabberMessage::ToTag) with nick and stamp (the
// local date and time in the locale's short form), in the system code page, ended by CR LF.
QByteArray MessageLogLine(const TJabberMessage& message);

// The log file of the message's peer (the recipient of an outgoing message, else the
// sender): logPath/<own user>/<SafeFileName(peer user)>.his; empty when the own user gives
// no plain name.
QString MessageLogFile(const QString& logPath, const QString& ownUser, const TJabberMessage& message);

// Appends the message's line. A folder that cannot be made (or an empty log path) is reported
// with the toast and gives false; an own user without a plain name gives false. Throws std::runtime_error
// when the file cannot be written.
bool AppendMessageToHisLog(
    const TJabberMessage& message, const QString& logPath, const QString& ownUser, TSessionUi* ui);

// The same with the session's pref "log_path", own user and toast.
bool AppendMessageToHisLog(const TJabberMessage& message, TJabberSession& session);

} // namespace rilo
