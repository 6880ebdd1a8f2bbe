#pragma once

// An independent XMPP client for tests: python3-slixmpp logged in to the test's server with
// its own account and resource, driven by the test.
//
//     rilo::peers::ProsodyServer server;
//     server.AddAccount("bob", "secret");
//     rilo::peers::SlixClient bob(server, "bob", "secret");      // logged in, no presence yet
//     bob.SendPresence({});
//     bob.SendMessage(server.Jid("alice"), "chat", "hello");
//     auto reply = bob.Iq("get", aliceFullJid, "<query xmlns='jabber:iq:version'/>");
//     bob.WaitFor([](const SlixStanza& s) { return s.name == "message"; }, "a message");
//
// Every wait runs the calling thread's Qt events (when there is an application), so that a
// client session on the test's main thread keeps working while the test waits, and fails
// with a PeerError after a guard. Create it on the test's main thread.

#include "peer_process.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rilo::peers {

class ProsodyServer;

// One stanza as the client received it.
struct SlixStanza {
    size_t index = 0;   // 0 = first stanza received
    std::string name;   // "message", "presence", "iq"
    std::string type;
    std::string from;
    std::string to;
    std::string id;
    std::string xml;    // the stanza as text

    bool Contains(const std::string& text) const { return xml.find(text) != std::string::npos; }
};

struct SlixPresence {
    std::string to {};
    std::string type {};
    std::string show {};
    std::string status {};
    std::optional<int> priority {};
};

struct SlixClientOptions {
    std::string resource = "slix";
    std::string program = "/usr/bin/python3";
    // How long a wait may take before the test fails.
    int guardMs = 20000;
};

class SlixClient {
public:
    using Predicate = std::function<bool(const SlixStanza&)>;

    // Logs in and waits until the session is established; throws PeerError when it fails.
    SlixClient(const ProsodyServer& server, const std::string& user, const std::string& password,
               SlixClientOptions options = {});
    ~SlixClient();
    SlixClient(const SlixClient&) = delete;
    SlixClient& operator=(const SlixClient&) = delete;

    // The JID the server bound.
    const std::string& FullJid() const { return fullJid_; }
    // The login as the script timed it: from its connect() to the session start (TCP
    // connect, stream, authentication, resource bound), interpreter start-up left out.
    long long LoginMicroseconds() const { return loginMicroseconds_; }
    std::string BareJid() const;

    // Each returns once the script has sent it.
    void Send(const std::string& xml);
    void SendPresence(const SlixPresence& presence);
    void SendMessage(const std::string& to, const std::string& type, const std::string& body,
                     const std::string& id = {}, bool requestDelivery = false);
    // Answers "jabber:x:event" delivery requests from now on (or no longer).
    void AnswerDeliveries(bool on);
    // Answers subscription requests with "subscribed" from now on (or no longer).
    void AcceptSubscriptions(bool on);

    // Sends an iq of the type with the child (XML text) and waits for its result or error.
    SlixStanza Iq(const std::string& type, const std::string& to, const std::string& child);
    // Asks the server for its roster, so that it pushes roster changes here.
    SlixStanza FetchRoster();

    // The first stanza at or after the index that matches; waits for it. what names it in the
    // failure message.
    SlixStanza WaitFor(const Predicate& match, const std::string& what, size_t from = 0);
    std::optional<SlixStanza> Find(const Predicate& match, size_t from = 0) const;
    std::vector<SlixStanza> Stanzas() const;
    // The number of stanzas received so far: an index to wait from.
    size_t Mark() const;
    // The script's other reports ("delivered-sent", "subscription-accepted"), as fields.
    std::vector<std::map<std::string, std::string>> Reports(const std::string& event) const;
    // Waits until the script has made the report count times.
    void WaitForReports(const std::string& event, size_t count);

    std::string LogTail() const;

private:
    void ReadLoop();
    void Command(const std::string& json);
    // Waits, running Qt events, until done holds (checked under the lock).
    void Wait(const std::function<bool()>& done, const std::string& what);
    std::string Received() const;
    std::vector<std::map<std::string, std::string>> ReportsLocked(const std::string& event) const;

    SlixClientOptions options_;
    TempDir dir_;
    std::unique_ptr<PeerProcess> process_;
    std::string fullJid_;
    long long loginMicroseconds_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SlixStanza> stanzas_;
    std::vector<std::map<std::string, std::string>> reports_;
    bool closed_ = false;
    int commands_ = 0;
    int iqs_ = 0;
    std::thread reader_;
};

} // namespace rilo::peers
