#pragma once

// The windows of received broadcasts, bounded: a peer (a stranger too) sending many cannot
// cover the screen with windows, and the user still sees every broadcast. At most kMaxOpen
// windows are open at once; a broadcast that comes meanwhile waits, in the order it came, and
// opens as the user closes a window. The end of the connection closes the windows and drops
// what waits with them.

#include "conversations/broadcast_environment.h"
#include "core/life_token.h"
#include "core/listener_handle.h"

#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace rilo {

class TXMLTag;

class TReceivedBroadcasts {
public:
    static constexpr int kMaxOpen = 4;

    // The windows' environment, asked for at each window.
    explicit TReceivedBroadcasts(std::function<TBroadcastEnvironment()> environment);
    ~TReceivedBroadcasts();
    TReceivedBroadcasts(const TReceivedBroadcasts&) = delete;
    TReceivedBroadcasts& operator=(const TReceivedBroadcasts&) = delete;

    // A received "broadcastmessage": its window now, or once one of the open ones closes.
    void Show(const TXMLTag& stanza);

    int OpenCount() const;
    int WaitingCount() const { return static_cast<int>(waiting_.size()); }

private:
    // Opens waiting broadcasts while fewer than kMaxOpen windows are open; gone: a window in
    // its destruction, no longer counted.
    void OpenWaiting(const QObject* gone = nullptr);

    std::function<TBroadcastEnvironment()> environment_;
    // As objects: a window is told gone while it is no longer one.
    std::vector<QPointer<QObject>> open_;
    std::deque<std::unique_ptr<TXMLTag>> waiting_;
    // Drops what waits when the connection ends.
    TListenerHandle sessionListener_;
    TLifeToken life_;
};

} // namespace rilo
