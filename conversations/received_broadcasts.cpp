/*
 * Keeps a queue of broadcast copies and a list of open windows. Show puts a stanza at the back of
 * the queue, and OpenWaiting takes stanzas from its front. Both a new broadcast and the
 * destruction of a window lead to OpenWaiting, the one place that counts and opens windows, so the
 * order and the limit hold on either path.
 */
#include "conversations/received_broadcasts.h"

#include "conversations/broadcast_rev_form.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

TReceivedBroadcasts::TReceivedBroadcasts(std::function<TBroadcastEnvironment()> environment)
    : environment_(std::move(environment))
{
}

TReceivedBroadcasts::~TReceivedBroadcasts() = default;

int TReceivedBroadcasts::OpenCount() const
{
    return static_cast<int>(
        std::count_if(open_.begin(), open_.end(), [](const auto& window) { return !window.isNull(); }));
}

void TReceivedBroadcasts::Show(const TXMLTag& stanza)
{
    TJabberSession* session = environment_().Session();
    if (!session)
        return;
    // The listener is set up at the first broadcast that finds a session; a broadcast without a
    // session is dropped above.
    if (!sessionListener_) {
        sessionListener_ = session->Listen(u"/session"_s, [this](const QString& event, TXMLTag*) {
            if (event == EventSessionDisconnected)
                waiting_.clear();
        });
    }
    waiting_.push_back(TXMLTag::CreateCopy(stanza));
    OpenWaiting();
}

void TReceivedBroadcasts::OpenWaiting(const QObject* gone)
{
    std::erase_if(
        open_, [gone](const QPointer<QObject>& window) { return window.isNull() || window.data() == gone; });
    while (static_cast<int>(open_.size()) < kMaxOpen && !waiting_.empty()) {
        const std::unique_ptr<TXMLTag> stanza = std::move(waiting_.front());
        waiting_.pop_front();
        TfrmRevBroadcast* window = ShowReceivedBroadcast(environment_(), *stanza);
        if (!window)
            continue;
        open_.emplace_back(window);
        // The connection has no receiver object that would end it with this object, so the life
        // token is checked before OpenWaiting touches any member.
        QObject::connect(window, &QObject::destroyed, [this, life = life_.Watch()](QObject* destroyed) {
            if (life)
                OpenWaiting(destroyed);
        });
    }
}

} // namespace rilo
