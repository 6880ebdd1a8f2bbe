#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace rilo {

class TJabberPres;
class TJabberSession;

// The user's own presence as last set, with the contacts an invisible user still shows it to
// and the extra XML every own presence carries. Owned by the session, which forwards its
// operations under their usual names (TJabberSession::SetPresence, ...).
class TJabberOwnPresence {
public:
    explicit TJabberOwnPresence(TJabberSession& session);
    TJabberOwnPresence(const TJabberOwnPresence&) = delete;
    TJabberOwnPresence& operator=(const TJabberOwnPresence&) = delete;

    // Keeps the values and, while connected, sends the presence: to everyone, or only to the
    // presence targets while invisible after the first presence.
    void SetPresence(const QString& show, const QString& status, int priority);
    // Sends a copy of the presence to each presence target.
    void SendTargetedPresence(std::unique_ptr<TJabberPres> presence);
    void AddPresenceTarget(const QString& jid);
    void RemovePresenceTarget(const QString& jid);
    void ClearPresenceTargets() { targets_.clear(); }
    // Signs off the transports the user does not log in to automatically ("notautologins").
    void LogoffTransports();

    // The show (empty for plain online), status and priority last set.
    const QString& Show() const { return show_; }
    const QString& Status() const { return status_; }
    int Priority() const { return priority_; }
    // The priority the next presence goes out with (the active profile's, when it changes).
    void SetPriority(int priority) { priority_ = priority; }
    // Changes the status text kept, sending nothing (the invisible command's own text).
    void SetStatus(const QString& status) { status_ = status; }
    bool Invisible() const { return invisible_; }
    void SetInvisible(bool invisible) { invisible_ = invisible; }
    const QStringList& PresenceTargets() const { return targets_; }
    const QStringList& ExtraPresenceXml() const { return extraXml_; }
    void SetExtraPresenceXml(const QStringList& xml) { extraXml_ = xml; }

private:
    TJabberSession& session_;
    QString show_;
    QString status_;
    int priority_ = 0;
    bool invisible_ = false;
    QStringList targets_;
    QStringList extraXml_;
};

} // namespace rilo
