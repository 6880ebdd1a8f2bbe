/*
 * Runs two processes for one SIP endpoint: the baresip agent, and a Python bridge that passes
 * commands to its control socket and reports its events as JSON lines. The constructor starts the
 * agent, waits for its control port, starts the bridge, waits for "ready" and only then adds the
 * account. After that, calls are driven by acknowledged commands, and their outcome is read from
 * the events recorded by the channel.
 */
#include "sip_far_end.h"

namespace rilo::peers {

namespace {

// Gives an empty text for a missing field, so that listing or counting events does not fail on a
// report without it.
std::string Field(const ScriptEvent& event, const std::string& name)
{
    const auto it = event.find(name);
    return it == event.end() ? std::string() : it->second;
}

} // namespace

SipFarEnd::SipFarEnd(const std::string& registrarHost, SipFarEndOptions options)
    : options_(std::move(options)), controlPort_(LoopbackLease::Port()), dir_("rilo-baresip")
{
    RequireProgram(options_.program);
    const std::string python = "/usr/bin/python3";
    RequireProgram(python);
    // Both values go unquoted into the uanew command below, where these characters would end or
    // split them. As c is unsigned, bytes above 0x7f pass instead of comparing as negative.
    for (unsigned char c : options_.user + options_.password) {
        if (c <= ' ' || c == ';' || c == '<' || c == '>' || c == '"' || c == 0x7f)
            throw PeerError("the far end's user name and password cannot hold blanks, ';', '<', '>' or quotes");
    }

    // Loopback only, any free SIP port (it takes the next one for TLS too), a tone as the
    // microphone and a bridge nobody listens to as the loudspeaker: no sound card needed.
    std::string config;
    config += "poll_method\tepoll\n";
    config += "net_interface\t127.0.0.1\n";
    config += "sip_listen\t127.0.0.1:0\n";
    config += "audio_player\taubridge,sink\n";
    config += "audio_alert\taubridge,alert\n";
    config += "audio_source\tausine,440\n";
    config += "ausrc_srate\t48000\n";
    config += "ausrc_channels\t2\n";
    config += "module_path\t/usr/lib/baresip/modules\n";
    // The audio drivers named above and the control socket work only with their modules loaded;
    // g711 is the codec.
    for (const char* module : {"g711.so", "ausine.so", "aubridge.so", "ctrl_tcp.so"})
        config += std::string("module\t") + module + "\n";
    // The commands (dial, accept, hangup, uanew) and the automatic answer.
    config += "module_app\tmenu.so\n";
    // Leased beforehand because the agent and the bridge must be given the same port.
    config += "ctrl_tcp_listen\t127.0.0.1:" + std::to_string(controlPort_.PortNumber()) + "\n";
    WriteTextFile(dir_.File("config"), config);
    // The account comes through the control socket once it is watched, so that its
    // registration is seen.
    WriteTextFile(dir_.File("accounts"), "");

    PeerProcess::Launch launch;
    launch.program = options_.program;
    launch.args = {"-4", "-f", dir_.Path()};
    launch.logFile = dir_.File("baresip.log");
    agent_ = std::make_unique<PeerProcess>(launch);
    WaitForPort(*agent_, "127.0.0.1", controlPort_.PortNumber(), "baresip");

    PeerProcess::Launch bridge;
    bridge.program = python;
    bridge.args = {PeersSourceDir() + "/sip_far_end.py", "--port", std::to_string(controlPort_.PortNumber())};
    bridge.logFile = dir_.File("bridge.log");
    bridge.pipeStdin = true;
    bridge.pipeStdout = true;
    bridge_ = std::make_unique<PeerProcess>(bridge);
    events_ = std::make_unique<ScriptChannel>(*bridge_, "the SIP far end");
    events_->WaitFor("event", "ready");

    Command("uanew <sip:" + options_.user + "@" + registrarHost + ">;auth_pass=" + options_.password
            + ";answermode=" + (options_.autoAnswer ? "auto" : "manual") + ";regint=600");
    // The acknowledgement covers only the command; the registrar's verdict comes later as an
    // event. An outcome other than the expected one makes this wait fail.
    WaitForEvent(options_.expectRegistered ? "REGISTER_OK" : "REGISTER_FAIL");
}

SipFarEnd::~SipFarEnd()
{
    // The channel goes first, as it holds a reference to the bridge and its thread reads the
    // bridge's output.
    events_.reset();
    bridge_.reset();
    if (agent_)
        agent_->Kill();
}

void SipFarEnd::Command(const std::string& line)
{
    events_->Command(line);
}

ScriptEvent SipFarEnd::WaitForEvent(const std::string& type, size_t count)
{
    try {
        return events_->WaitFor("event", type, "count", std::to_string(count));
    } catch (const PeerError& error) {
        // The channel's own error quotes only the bridge's log, so the agent's events and log are
        // added here.
        std::string seen;
        for (const ScriptEvent& event : events_->Events())
            seen += " " + Field(event, "event") + "(" + Field(event, "param") + ")";
        throw PeerError(std::string(error.what()) + "\nevents so far:" + seen + "\nbaresip's log:\n" + Log());
    }
}

size_t SipFarEnd::Count(const std::string& type) const
{
    size_t count = 0;
    for (const ScriptEvent& event : events_->Events())
        count += Field(event, "event") == type ? 1 : 0;
    return count;
}

std::string SipFarEnd::WaitForDtmf(size_t count)
{
    // The wait is for the count-th digit, but the result holds all that have come: with 1, 2 and 3
    // received, WaitForDtmf(2) gives "123".
    WaitForEvent("CALL_DTMF_START", count);
    std::string digits;
    for (const ScriptEvent& event : events_->Events()) {
        if (Field(event, "event") == "CALL_DTMF_START")
            digits += Field(event, "param");
    }
    return digits;
}

void SipFarEnd::Dial(const std::string& uri)
{
    // Returns when the command is acknowledged, not when the call is answered; wait for
    // CALL_ESTABLISHED for that.
    Command("dial " + uri);
}

void SipFarEnd::Answer()
{
    Command("accept");
}

void SipFarEnd::HangUp()
{
    Command("hangup");
}

std::string SipFarEnd::Log() const
{
    // Without the status line it rewrites in place while a call runs.
    std::string text;
    std::string line;
    // A carriage return ends a line too, so each rewrite of the status line is dropped on its own.
    // Text after the last line end is left out.
    for (char c : agent_ ? agent_->LogTail(100000) : std::string()) {
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (!line.starts_with("[0:"))
            text += line + "\n";
        line.clear();
    }
    return text.size() > 8000 ? "..." + text.substr(text.size() - 8000) : text;
}

} // namespace rilo::peers
