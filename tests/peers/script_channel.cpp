/*
 * Turns a script's stdout into a growing list of events that tests can wait on. A reader thread
 * parses each line and appends it under the mutex, then wakes the waiters; WaitFor searches the
 * whole list, so a report that came before the call is found too. Command writes to stdin and
 * waits through the same list for the matching acknowledgement.
 */
#include "script_channel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace rilo::peers {

namespace {

// Guards against a script that hangs; reports normally come within milliseconds.
constexpr auto kGuard = std::chrono::seconds(30);

bool Matches(const ScriptEvent& event, const std::string& field, const std::string& value)
{
    // An empty field matches every event, which makes WaitFor's second pair optional.
    if (field.empty())
        return true;
    auto it = event.find(field);
    return it != event.end() && it->second == value;
}

} // namespace

ScriptEvent ParseScriptLine(const std::string& line)
{
    ScriptEvent event;
    // A line that is not a JSON object gives an event without fields, since Qt then returns an
    // empty object.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Everything becomes text so that one comparison serves all types: "seq": 3 is matched by
        // "3". Arrays and nested objects are left out, like null.
        const QJsonValue value = it.value();
        std::string text;
        if (value.isString())
            text = value.toString().toStdString();
        else if (value.isBool())
            text = value.toBool() ? "true" : "false";
        else if (value.isDouble())
            text = std::to_string(value.toInteger());
        else
            continue;
        event[it.key().toStdString()] = text;
    }
    return event;
}

void ReadScriptLines(int fd, const std::function<void(const std::string&)>& line)
{
    std::string pending;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        // One read may bring several lines or part of one. After "ab\ncd" the callback gets "ab",
        // and "cd" waits for the next read; a last line without its end is dropped when the stream
        // closes.
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string text = pending.substr(0, end);
            pending.erase(0, end + 1);
            line(text);
        }
    }
}

void WriteScriptLine(int fd, const std::string& line, const std::string& what)
{
    const std::string text = line + "\n";
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw PeerError("cannot send a command to " + what + ": " + line);
}

ScriptChannel::ScriptChannel(PeerProcess& process, std::string what)
    : process_(process), what_(std::move(what))
{
    // Started in the body, when every member the loop uses has been initialised.
    reader_ = std::thread([this] { ReadLoop(); });
}

ScriptChannel::~ScriptChannel()
{
    process_.Stop(); // the reader ends when stdout closes
    if (reader_.joinable())
        reader_.join();
}

void ScriptChannel::ReadLoop()
{
    ReadScriptLines(process_.StdoutFd(), [this](const std::string& line) {
        ScriptEvent event = ParseScriptLine(line);
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    });
    // Set under the lock, so a waiter either sees the flag before it sleeps or is woken by the
    // notification.
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

ScriptEvent ScriptChannel::WaitFor(const std::string& field, const std::string& value, const std::string& field2,
                                   const std::string& value2)
{
    std::unique_lock lock(mutex_);
    // Fixed once, so that a stream of unrelated reports cannot extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    for (;;) {
        for (const auto& event : events_) {
            if (Matches(event, field, value) && Matches(event, field2, value2))
                return event;
        }
        // Checked after the search, so a report made just before the script ended still counts.
        if (closed_)
            throw PeerError(what_ + " ended before reporting " + field + "=" + value + "; its log:\n"
                            + process_.LogTail());
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout)
            throw PeerError(what_ + " did not report " + field + "=" + value + "; its log:\n" + process_.LogTail());
    }
}

std::vector<ScriptEvent> ScriptChannel::Events() const
{
    std::lock_guard lock(mutex_);
    return events_;
}

void ScriptChannel::Command(const std::string& line)
{
    int number;
    {
        // The lock covers only the counter: WaitFor below takes the same mutex, which is not
        // recursive. The third command waits for an ack with seq 3.
        std::lock_guard lock(mutex_);
        number = ++commands_;
    }
    WriteScriptLine(process_.StdinFd(), line, what_);
    WaitFor("event", "ack", "seq", std::to_string(number));
}

} // namespace rilo::peers
