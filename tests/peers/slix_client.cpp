/*
 * Runs a Python XMPP script as a child process and exchanges lines of text with it: JSON commands
 * go to its stdin, and a reader thread sorts its stdout lines into stanzas and other reports. The
 * two lists and the closed flag are shared under mutex_, and changed_ is signalled after every
 * line. Waiting calls go through Wait, which tests a condition under that lock and runs Qt events
 * between tests. A command returns only after its acknowledgement has been read, so a test can
 * rely on the order of its own calls.
 */
#include "slix_client.h"

#include "prosody_server.h"
#include "script_channel.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>

namespace rilo::peers {

namespace {

// Qt serialises whole documents, so the text is wrapped in an object and the wrapper cut off
// again: a"b gives {"v":"a\"b"}, and dropping five characters in front and one at the end leaves
// "a\"b" with its quotes and escapes.
std::string JsonText(const std::string& text)
{
    return QJsonDocument(QJsonObject {{"v", QString::fromStdString(text)}})
        .toJson(QJsonDocument::Compact)
        .mid(5) // {"v":
        .chopped(1)
        .toStdString();
}

// Escapes both kinds of quote, so the result fits an attribute delimited by either. Working
// character by character keeps the inserted entities from being escaped again: a&b<c becomes
// a&amp;b&lt;c.
std::string XmlAttr(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

SlixClient::SlixClient(const ProsodyServer& server, const std::string& user, const std::string& password,
                       SlixClientOptions options)
    : options_(std::move(options)), dir_("rilo-slix")
{
    PeerProcess::Launch launch;
    launch.program = options_.program;
    launch.args = {PeersSourceDir() + "/slix_client.py", "--jid", server.Jid(user) + "/" + options_.resource,
                   "--password", password, "--host", server.Host(), "--port", std::to_string(server.Port())};
    launch.logFile = dir_.File("slix.log");
    launch.pipeStdin = true;
    launch.pipeStdout = true;
    process_ = std::make_unique<PeerProcess>(launch);
    // Started only once process_ is set, because ReadLoop reads from its stdout at once.
    reader_ = std::thread([this] { ReadLoop(); });
    try {
        // Either report ends the wait, so a refused login fails at once instead of using up the
        // guard time. The condition runs with mutex_ held, hence ReportsLocked; Reports would lock
        // the same mutex again.
        Wait([this] { return !ReportsLocked("ready").empty() || !ReportsLocked("error").empty(); }, "the login");
    } catch (const PeerError& error) {
        // The destructor does not run when a constructor throws, and destroying a joinable
        // std::thread terminates the program. The process is killed first so that its output ends
        // and the join can return.
        process_->Kill();
        reader_.join();
        throw PeerError(std::string(error.what())
                        + "\n(the client needs python3-slixmpp for /usr/bin/python3: tools/install-deps.sh installs it)");
    }
    const auto errors = Reports("error");
    if (!errors.empty()) {
        process_->Kill();
        reader_.join();
        throw PeerError("the slixmpp client " + user + " could not log in: " + errors.front().at("reason")
                        + "\nits log:\n" + process_->LogTail());
    }
    const auto ready = Reports("ready").front();
    fullJid_ = ready.at("jid");
    // The timing is optional in the report; without it the value stays 0.
    if (const auto login = ready.find("login_us"); login != ready.end())
        loginMicroseconds_ = std::stoll(login->second);
}

SlixClient::~SlixClient()
{
    // Closing stdin ends the script; the group is killed should it linger.
    process_->CloseStdin();
    // The process has to end before the join, since the reader runs until its output closes. The
    // join in turn keeps the thread from touching members that are being destroyed.
    process_->Stop();
    if (reader_.joinable())
        reader_.join();
}

std::string SlixClient::BareJid() const
{
    // Cuts at the first slash, as a resource may contain slashes itself. Without a slash, find
    // gives npos and the whole JID is returned.
    return fullJid_.substr(0, fullJid_.find('/'));
}

// Runs on the reader thread until the script's output ends. Indexing with [] turns a field the
// script left out into an empty string, so a line without an event is kept as a report with an
// empty one.
void SlixClient::ReadLoop()
{
    ReadScriptLines(process_->StdoutFd(), [this](const std::string& line) {
        ScriptEvent fields = ParseScriptLine(line);
        std::lock_guard lock(mutex_);
        if (fields["event"] == "stanza") {
            SlixStanza stanza;
            // Stanzas are only ever appended, so the index stays equal to the position in the list
            // and can be used as a starting point for WaitFor and Find.
            stanza.index = stanzas_.size();
            stanza.name = fields["name"];
            stanza.type = fields["type"];
            stanza.from = fields["from"];
            stanza.to = fields["to"];
            stanza.id = fields["id"];
            stanza.xml = fields["xml"];
            stanzas_.push_back(std::move(stanza));
        } else {
            reports_.push_back(std::move(fields));
        }
        changed_.notify_all();
    });
    std::lock_guard lock(mutex_);
    // Set after the last line has been stored, so a waiter that sees closed_ knows nothing more
    // will come.
    closed_ = true;
    changed_.notify_all();
}

void SlixClient::Wait(const std::function<bool()>& done, const std::string& what)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.guardMs);
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // Tested before closed_ and the deadline, so a condition met by the script's very last
            // line still counts as success.
            if (done())
                return;
            if (closed_) {
                // Received takes mutex_ itself, so the lock must be released before the message is
                // built.
                lock.unlock();
                throw PeerError("the slixmpp client ended while waiting for " + what + "; received:\n" + Received()
                                + "its log:\n" + process_->LogTail());
            }
            if (std::chrono::steady_clock::now() > deadline) {
                lock.unlock();
                throw PeerError("the slixmpp client " + fullJid_ + " waited in vain for " + what + "; received:\n"
                                + Received() + "its log:\n" + process_->LogTail());
            }
            // Short, so that the Qt events of this thread keep flowing.
            changed_.wait_for(lock, std::chrono::milliseconds(2));
        }
        // Runs outside the lock, so slots called from here may use this client's locking accessors
        // and the reader can go on storing lines.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

std::string SlixClient::Received() const
{
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& stanza : stanzas_)
        text += "  " + stanza.xml + "\n";
    return text;
}

// The number is not part of the JSON: it matches the seq of an ack only if the script counts its
// commands from 1 in the order they are written. Commands must therefore come from one thread at a
// time.
void SlixClient::Command(const std::string& json)
{
    int number;
    {
        std::lock_guard lock(mutex_);
        number = ++commands_;
    }
    WriteScriptLine(process_->StdinFd(), json, "the slixmpp client");
    std::string error;
    const std::string seq = std::to_string(number);
    Wait(
        [&] {
            for (const auto& report : reports_) {
                auto event = report.find("event");
                auto at = report.find("seq");
                if (event != report.end() && event->second == "ack" && at != report.end() && at->second == seq) {
                    // A refused command is acknowledged as well, with an error field. The text is
                    // carried out of the condition and thrown after Wait has released the lock.
                    auto failure = report.find("error");
                    if (failure != report.end())
                        error = failure->second;
                    return true;
                }
            }
            return false;
        },
        "the acknowledgement of " + json);
    if (!error.empty())
        throw PeerError("the slixmpp client refused " + json + ": " + error);
}

void SlixClient::Send(const std::string& xml)
{
    Command("{\"cmd\":\"send\",\"xml\":" + JsonText(xml) + "}");
}

void SlixClient::SendPresence(const SlixPresence& presence)
{
    std::string json = "{\"cmd\":\"presence\",\"to\":" + JsonText(presence.to) + ",\"type\":" + JsonText(presence.type)
                       + ",\"show\":" + JsonText(presence.show) + ",\"status\":" + JsonText(presence.status);
    // Left out altogether when unset, whereas the empty texts above are still sent as empty
    // strings.
    if (presence.priority)
        json += ",\"priority\":" + std::to_string(*presence.priority);
    Command(json + "}");
}

void SlixClient::SendMessage(const std::string& to, const std::string& type, const std::string& body,
                             const std::string& id, bool requestDelivery)
{
    Command("{\"cmd\":\"message\",\"to\":" + JsonText(to) + ",\"type\":" + JsonText(type) + ",\"body\":"
            + JsonText(body) + ",\"id\":" + JsonText(id) + ",\"request_delivery\":"
            + (requestDelivery ? "true" : "false") + "}");
}

void SlixClient::AnswerDeliveries(bool on)
{
    // The std::string is needed because two string literals cannot be joined with +.
    Command(std::string("{\"cmd\":\"answer_deliveries\",\"on\":") + (on ? "true" : "false") + "}");
}

void SlixClient::AcceptSubscriptions(bool on)
{
    Command(std::string("{\"cmd\":\"accept_subscriptions\",\"on\":") + (on ? "true" : "false") + "}");
}

// An error answer is returned like a result, so the caller has to check the type. The child goes
// in unescaped and must be well-formed XML.
SlixStanza SlixClient::Iq(const std::string& type, const std::string& to, const std::string& child)
{
    const std::string id = "slix-iq-" + std::to_string(++iqs_);
    // Taken before sending, so an answer that arrives before Send returns is still found.
    const size_t from = Mark();
    std::string xml = "<iq type=\"" + XmlAttr(type) + "\" id=\"" + id + "\"";
    if (!to.empty())
        xml += " to=\"" + XmlAttr(to) + "\"";
    Send(xml + ">" + child + "</iq>");
    return WaitFor(
        [&](const SlixStanza& stanza) {
            return stanza.name == "iq" && stanza.id == id && (stanza.type == "result" || stanza.type == "error");
        },
        "the answer to " + xml, from);
}

SlixStanza SlixClient::FetchRoster()
{
    return Iq("get", {}, "<query xmlns=\"jabber:iq:roster\"/>");
}

SlixStanza SlixClient::WaitFor(const Predicate& match, const std::string& what, size_t from)
{
    // A copy, because the reader thread may reallocate stanzas_ once the lock is gone. Wait
    // returns only after the condition held and throws otherwise, so found is set when it is
    // dereferenced.
    std::optional<SlixStanza> found;
    Wait(
        [&] {
            for (size_t i = from; i < stanzas_.size(); ++i) {
                if (match(stanzas_[i])) {
                    found = stanzas_[i];
                    return true;
                }
            }
            return false;
        },
        what);
    return *found;
}

// Looks only at what has arrived and never waits. The predicate runs under mutex_, here as in
// WaitFor, so it must not call this client's locking methods.
std::optional<SlixStanza> SlixClient::Find(const Predicate& match, size_t from) const
{
    std::lock_guard lock(mutex_);
    for (size_t i = from; i < stanzas_.size(); ++i) {
        if (match(stanzas_[i]))
            return stanzas_[i];
    }
    return std::nullopt;
}

std::vector<SlixStanza> SlixClient::Stanzas() const
{
    std::lock_guard lock(mutex_);
    return stanzas_;
}

size_t SlixClient::Mark() const
{
    std::lock_guard lock(mutex_);
    return stanzas_.size();
}

std::vector<std::map<std::string, std::string>> SlixClient::Reports(const std::string& event) const
{
    std::lock_guard lock(mutex_);
    return ReportsLocked(event);
}

// The caller must hold mutex_. Acknowledgements are in the same list and can be asked for by the
// event "ack".
std::vector<std::map<std::string, std::string>> SlixClient::ReportsLocked(const std::string& event) const
{
    std::vector<std::map<std::string, std::string>> found;
    for (const auto& report : reports_) {
        auto it = report.find("event");
        if (it != report.end() && it->second == event)
            found.push_back(report);
    }
    return found;
}

// Counts from the login on, not from a mark: after one earlier report, waiting for the next one
// takes a count of 2.
void SlixClient::WaitForReports(const std::string& event, size_t count)
{
    Wait(
        [&] {
            size_t n = 0;
            for (const auto& report : reports_) {
                auto it = report.find("event");
                n += it != report.end() && it->second == event;
            }
            return n >= count;
        },
        std::to_string(count) + " report(s) \"" + event + "\"");
}

std::string SlixClient::LogTail() const
{
    return process_->LogTail();
}

} // namespace rilo::peers
