/*
 * Launches a Python script as a child process and steers it through its standard streams. The
 * constructor starts the process, attaches a ScriptChannel to it and blocks until the script
 * reports its port, so a constructed bridge already has its address. Fault orders go out as
 * one-line text commands, while the script's reports come back as events that ToRequest turns into
 * PollRequest values.
 */
#include "http_poll_bridge.h"

#include "script_channel.h"

#include <cstdlib>

namespace rilo::peers {

namespace {

PollRequest ToRequest(ScriptEvent event)
{
    PollRequest request;
    // Event values are text; one without leading digits gives 0 here and in the status instead of
    // an error.
    request.number = static_cast<size_t>(std::strtoul(event["index"].c_str(), nullptr, 10));
    request.session = event["session"];
    request.key = event["key"];
    request.newKey = event["new_key"];
    request.payload = event["payload"];
    request.verdict = event["verdict"];
    request.status = std::atoi(event["status"].c_str());
    request.cookie = event["cookie"];
    request.answer = event["answer"];
    return request;
}

} // namespace

HttpPollBridge::HttpPollBridge(const std::string& xmppHost, uint16_t xmppPort, HttpPollBridgeOptions options)
    : options_(std::move(options)), dir_("rilo-poll-bridge")
{
    PeerProcess::Launch launch;
    launch.program = options_.program;
    launch.args = {PeersSourceDir() + "/http_poll_bridge.py", "--xmpp-host", xmppHost, "--xmpp-port",
                 std::to_string(xmppPort)};
    launch.logFile = dir_.File("bridge.log");
    launch.pipeStdin = true;
    launch.pipeStdout = true;
    // The process comes before the channel, which is built on a reference to it.
    process_ = std::make_unique<PeerProcess>(launch);
    events_ = std::make_unique<ScriptChannel>(*process_, "the HTTP polling bridge");
    port_ = static_cast<uint16_t>(std::atoi(events_->WaitFor("event", "listening")["port"].c_str()));
}

HttpPollBridge::~HttpPollBridge() = default;

std::string HttpPollBridge::Url() const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void HttpPollBridge::ChangeSessionIdNext()
{
    events_->Command("change-id");
}

void HttpPollBridge::ErrorCookieNext(const std::string& value)
{
    // The value ends up inside a command line and then a cookie, where ";" ends the value, so
    // "a;b" throws before anything is sent.
    if (value.empty() || value.find_first_of(" \t\r\n;") != std::string::npos)
        throw PeerError("not a cookie value: \"" + value + "\"");
    events_->Command("error-cookie " + value);
}

void HttpPollBridge::StatusNext(int status)
{
    // Both ends are allowed: 100 and 599 pass, 99 and 600 throw.
    if (status < 100 || status > 599)
        throw PeerError("not an HTTP status: " + std::to_string(status));
    events_->Command("status " + std::to_string(status));
}

PollRequest HttpPollBridge::WaitForRequest(size_t number)
{
    return ToRequest(events_->WaitFor("event", "request", "index", std::to_string(number)));
}

std::vector<PollRequest> HttpPollBridge::Requests() const
{
    std::vector<PollRequest> requests;
    for (auto& event : events_->Events()) {
        if (event["event"] == "request")
            requests.push_back(ToRequest(event));
    }
    return requests;
}

} // namespace rilo::peers
