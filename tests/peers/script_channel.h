#pragma once

// The rig's own peer scripts report what they do as JSON lines on stdout and take
// commands as lines on stdin. This reads the reports on a thread of its own.

#include "peer_process.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rilo::peers {

// One report: its fields as text (numbers in decimal, true and false as such, null left out).
using ScriptEvent = std::map<std::string, std::string>;

// A report line as its fields.
ScriptEvent ParseScriptLine(const std::string& line);

// Reads the lines a script writes to fd until it closes, handing each over without its end.
void ReadScriptLines(int fd, const std::function<void(const std::string&)>& line);

// Writes one command line (the end of line added); what names the script in the error.
void WriteScriptLine(int fd, const std::string& line, const std::string& what);

class ScriptChannel {
public:
    // Starts reading the process's stdout. The process must outlive the channel, which stops
    // it when it goes.
    ScriptChannel(PeerProcess& process, std::string what);
    ~ScriptChannel();
    ScriptChannel(const ScriptChannel&) = delete;
    ScriptChannel& operator=(const ScriptChannel&) = delete;

    // The first report whose field has the value, waiting for it; fails when the script ends
    // first, or after a long guard.
    ScriptEvent WaitFor(const std::string& field, const std::string& value,
                        const std::string& field2 = {}, const std::string& value2 = {});
    // Every report so far.
    std::vector<ScriptEvent> Events() const;
    // Sends a command line and waits until the script has acknowledged it
    // ({"event": "ack", "seq": n}, n counting commands from 1), so that it applies to
    // everything that happens after the call.
    void Command(const std::string& line);

private:
    void ReadLoop();

    PeerProcess& process_;
    std::string what_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ScriptEvent> events_;
    bool closed_ = false;
    int commands_ = 0;
    std::thread reader_;
};

} // namespace rilo::peers
