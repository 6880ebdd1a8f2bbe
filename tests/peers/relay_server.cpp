/*
 * Runs the relay script as a child process on a leased loopback port, with its output in a log
 * file in a temporary directory. The constructor waits for the port before it returns, and Log
 * rereads the file on each call.
 */
#include "relay_server.h"

namespace rilo::peers {

RelayServer::RelayServer(std::string program)
    : lease_(LoopbackLease::Port())
    , dir_("rilo-relay")
{
    RequireProgram(program);
    PeerProcess::Launch launch;
    launch.program = std::move(program);
    launch.args = { std::string(RILO_SERVICE_DIR) + "/relay_server.py", "--host", Host(), "--port",
        std::to_string(Port()) };
    launch.logFile = dir_.File("relay.log");
    process_ = std::make_unique<PeerProcess>(launch);
    WaitForPort(*process_, Host(), Port(), "the relay server");
}

// Members go in reverse order of declaration: the process first, then the directory with its log,
// then the port's lease.
RelayServer::~RelayServer() = default;

std::string RelayListLine(const std::string& host, int port, int persons)
{
    return "rilo_relays = { { vid = \"1\", host = \"" + host + "\", port = " + std::to_string(port)
        + ", persons = " + std::to_string(persons) + " } }";
}

std::string RelayServer::RelayListConfig(int persons) const
{
    return RelayListLine(Host(), Port(), persons);
}

std::string RelayServer::Log() const
{
    return ReadTextFile(dir_.File("relay.log"));
}

} // namespace rilo::peers
