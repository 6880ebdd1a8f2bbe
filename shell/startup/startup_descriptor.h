#pragma once

#include "core/jabber_id.h"

#include <QString>

#include <memory>
#include <vector>

namespace rilo {

class TStartupActionTarget;
class TXMLTag;

// The actions a start-up descriptor queues for after the login.
class TStartupActions {
public:
    TStartupActions();
    ~TStartupActions();
    TStartupActions(const TStartupActions&) = delete;
    TStartupActions& operator=(const TStartupActions&) = delete;

    // Reads the descriptor: its root's children in order; "delete" deletes the file it was
    // read from, "connect" gives a copy of the element and the JID of its "host", any other
    // element is queued (the earlier queue is dropped first). A missing file, or one without an
    // element, leaves the outputs and the queue alone.
    void ReadStartupDescriptor(const QString& path, std::unique_ptr<TXMLTag>& connect, TJabberID& jid);
    // Runs the queued "chat", "subscribe" and "vcard" actions in order and empties the queue.
    void RunStartupActions(TStartupActionTarget& target);
    // Empties the queue without running it.
    void ClearStartupActions();

    const std::vector<std::unique_ptr<TXMLTag>>& Actions() const { return actions_; }

private:
    std::vector<std::unique_ptr<TXMLTag>> actions_;
};

} // namespace rilo
