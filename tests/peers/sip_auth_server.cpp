/*
 * Starts the authorisation service with the test's options as command-line arguments and talks to
 * it over its pipes. The service picks its own port and reports it, so the constructor returns
 * only when the address is known. Requests are read from the channel's recorded events, while Hold
 * and Release are commands that return once acknowledged.
 */
#include "sip_auth_server.h"

namespace rilo::peers {

SipAuthServer::SipAuthServer(SipAuthServerOptions options) : dir_("rilo-sip-auth")
{
    RequireProgram(options.program);
    PeerProcess::Launch launch;
    launch.program = options.program;
    // Port 0 lets the system choose a free port; the "listening" event below brings the real one.
    launch.args = { std::string(RILO_SERVICE_DIR) + "/sip_auth_server.py", "--host", "127.0.0.1", "--port", "0",
        "--key", options.key, "--proxy", options.proxy, "--portal-host", options.portalHost, "--digest-constant",
        options.digestConstant, "--timeout", std::to_string(options.timeoutMinutes), "--stdin-commands" };
    for (const auto& [caller, password] : options.accounts)
        launch.args.insert(launch.args.end(), { "--account", caller + ":" + password });
    // The flag is repeated for each entry: a refusal of "400" with 2104 becomes --refuse 400=2104.
    for (const auto& [callee, code] : options.refusals)
        launch.args.insert(launch.args.end(), { "--refuse", callee + "=" + std::to_string(code) });
    for (const std::string& callee : options.faults)
        launch.args.insert(launch.args.end(), { "--fault", callee });
    for (const std::string& callee : options.garbled)
        launch.args.insert(launch.args.end(), { "--garble", callee });
    for (const auto& [callee, digits] : options.extensions)
        launch.args.insert(launch.args.end(), { "--ext", callee + "=" + digits });
    launch.logFile = dir_.File("sip-auth.log");
    launch.pipeStdin = true;
    launch.pipeStdout = true;
    process_ = std::make_unique<PeerProcess>(launch);
    events_ = std::make_unique<ScriptChannel>(*process_, "the SIP authorisation service");
    port_ = events_->WaitFor("event", "listening")["port"];
}

// The channel is declared after the process it refers to, so it is destroyed first.
SipAuthServer::~SipAuthServer()
{
    // The service ends when its input closes; the channel stops it otherwise.
    process_->CloseStdin();
}

std::string SipAuthServer::Address() const
{
    return "127.0.0.1:" + port_;
}

ScriptEvent SipAuthServer::WaitForRequest(size_t number)
{
    // Requests stay recorded, so one that has already come is returned at once and can be asked
    // for again.
    return events_->WaitFor("event", "request", "index", std::to_string(number));
}

size_t SipAuthServer::RequestCount() const
{
    size_t count = 0;
    // Counts what has arrived without waiting. Every report must have an "event" field, as at()
    // throws without it.
    for (const ScriptEvent& event : events_->Events())
        count += event.at("event") == "request" ? 1 : 0;
    return count;
}

void SipAuthServer::Hold()
{
    events_->Command("hold");
}

void SipAuthServer::Release()
{
    events_->Command("release");
}

} // namespace rilo::peers
