#pragma once

// Finding, opening and closing the chat windows of the active session.

#include "conversations/chat_services.h"

#include <QString>

namespace rilo {

class TJabberSession;
class TfrmChat;

// Bit 4 of "notify_chatset": chat windows may pop up by themselves.
bool ChatAutoPopEnabled(const TJabberSession& session);

// Whether the contact is blocked either way; a toast then says which side blocked.
bool WarnIfBlocked(TJabberSession& session, const QString& jid);

// The contact's window, found or made and attached to its chat controller, with the
// controller's queued messages shown; nullptr when the contact is blocked or there is no
// session.
TfrmChat* OpenChatWindow(const TChatEnvironment& environment, const QString& jid, const QString& resource,
    bool show, const QString& nick);

// Closes every chat window and frees every chat controller of the session.
void CloseAllChats(TJabberSession& session);

// Whether some chat window of the session has running transfers.
bool AnyChatHoldsFileTransfer(const TJabberSession& session);
// The user agreed to drop every chat window's transfers: closing them asks nothing more.
void AllowDropTransfers(const TJabberSession& session);

// The window attached to a controller of the session (nullptr when none).
TfrmChat* ChatWindowOf(const TJabberSession& session, const QString& jid);

} // namespace rilo
