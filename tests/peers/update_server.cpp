/*
 * Runs the update web server script as a child process and steers it through files in a temporary
 * folder. Publish puts content below the served root, the rule methods rewrite a JSON control
 * file, and Requests reads back the log the script writes. Nothing but these files and the HTTP
 * port links the two processes, so rules and content can change while the server runs.
 */
#include "update_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace rilo::peers {

namespace {

std::string Lower(std::string text)
{
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

std::string UpdateRequest::Header(const std::string& name) const
{
    const std::string wanted = Lower(name) + ":";
    for (const std::string& line : headers) {
        if (Lower(line.substr(0, wanted.size())) == wanted) {
            const size_t start = line.find_first_not_of(' ', wanted.size());
            return start == std::string::npos ? std::string() : line.substr(start);
        }
    }
    return {};
}

UpdateServer::UpdateServer(std::string program)
    : lease_(LoopbackLease::Port())
    , dir_("rilo-update")
    , root_(dir_.File("root"))
{
    RequireProgram(program);
    std::filesystem::create_directories(root_);
    // Writes an empty rule set before the start, so that the control file named in the arguments
    // is there from the beginning.
    WriteRules();
    PeerProcess::Launch launch;
    launch.program = std::move(program);
    launch.args = { std::string(RILO_SERVICE_DIR) + "/update_server.py", "--host", Host(), "--port",
        std::to_string(Port()), "--root", root_, "--control", dir_.File("control.json"), "--log",
        dir_.File("requests.log") };
    launch.logFile = dir_.File("server.log");
    process_ = std::make_unique<PeerProcess>(launch);
    WaitForPort(*process_, Host(), Port(), "the update server");
}

UpdateServer::~UpdateServer() = default;

std::string UpdateServer::Url(const std::string& path) const
{
    return "http://" + Host() + ":" + std::to_string(Port()) + path;
}

void UpdateServer::Publish(const std::string& relativePath, const std::string& bytes, int64_t modified)
{
    const std::filesystem::path path = std::filesystem::path(root_) / relativePath;
    std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out)
            throw PeerError("cannot write " + path.string());
    }
    // The block above has closed the stream by now; a buffered write after utimes would set the
    // time anew. A negative value keeps the time of writing.
    if (modified >= 0) {
        const timeval times[2]
            = { { static_cast<time_t>(modified), 0 }, { static_cast<time_t>(modified), 0 } };
        if (::utimes(path.c_str(), times) != 0)
            throw PeerError("cannot set the time of " + path.string());
    }
}

void UpdateServer::SetRule(const std::string& path, const std::string& flag, const std::string& value)
{
    // A second value for the same flag replaces the first, while other flags of the path stay.
    rules_[path][flag] = value;
    WriteRules();
}

void UpdateServer::ClearRules()
{
    rules_.clear();
    WriteRules();
}

// The control file maps each path to its flags, with every value as a string: {"/patch/v1.rilo":
// {"drop": "10"}}.
void UpdateServer::WriteRules()
{
    QJsonObject all;
    for (const auto& [path, flags] : rules_) {
        QJsonObject one;
        for (const auto& [flag, value] : flags)
            one.insert(QString::fromStdString(flag), QString::fromStdString(value));
        all.insert(QString::fromStdString(path), one);
    }
    // Written whole and renamed, so that the server never reads half a file.
    const std::string path = dir_.File("control.json");
    // The new file lies in the same folder, so the rename stays within one file system and
    // replaces the old file in one step.
    WriteTextFile(path + ".new", QJsonDocument(all).toJson().toStdString());
    std::filesystem::rename(path + ".new", path);
}

// Reads the whole log again on each call, one JSON object a line; a log that does not exist yet
// gives an empty list.
std::vector<UpdateRequest> UpdateServer::Requests() const
{
    std::vector<UpdateRequest> requests;
    std::ifstream in(dir_.File("requests.log"));
    std::string line;
    while (std::getline(in, line)) {
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        UpdateRequest request;
        request.method = object.value("method").toString().toStdString();
        request.target = object.value("target").toString().toStdString();
        for (const QJsonValue& header : object.value("headers").toArray())
            request.headers.push_back(header.toString().toStdString());
        requests.push_back(std::move(request));
    }
    return requests;
}

} // namespace rilo::peers
