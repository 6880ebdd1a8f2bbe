/*
 * Starts the probe script as a child process and follows it through the events it prints. The
 * constructor returns only once the script has reported "listening", so a caller can send its
 * first probe at once. WaitForProbe and Probes read the script's "probe" events from the same
 * channel.
 */
#include "udp_probe_responder.h"

#include "script_channel.h"

namespace rilo::peers {

UdpProbeResponder::UdpProbeResponder(const std::string& host, uint16_t port, const std::string& program)
    : dir_("rilo-udp-probe")
{
    RequireProgram(program);
    PeerProcess::Launch launch;
    launch.program = program;
    launch.args = { std::string(RILO_SERVICE_DIR) + "/udp_probe_responder.py", "--host", host, "--port",
        std::to_string(port) };
    launch.logFile = dir_.File("probe.log");
    launch.pipeStdout = true;
    process_ = std::make_unique<PeerProcess>(launch);
    events_ = std::make_unique<ScriptChannel>(*process_, "the UDP probe responder");
    events_->WaitFor("event", "listening");
}

// Defined here because unique_ptr needs the full ScriptChannel type to delete it. Members go in
// reverse order: the channel before the process it was built on, the folder with the log last.
UdpProbeResponder::~UdpProbeResponder() = default;

std::string UdpProbeResponder::WaitForProbe(size_t number)
{
    return events_->WaitFor("event", "probe", "index", std::to_string(number))["from"];
}

std::vector<std::string> UdpProbeResponder::Probes() const
{
    std::vector<std::string> probes;
    for (auto& event : events_->Events()) {
        if (event["event"] == "probe")
            probes.push_back(event["from"]);
    }
    return probes;
}

} // namespace rilo::peers
