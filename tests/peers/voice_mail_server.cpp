/*
 * Runs the voice-mail store script as a child process and looks at its results from outside.
 * Stored files are read straight from the store's folder, where each recipient lies beside its
 * file under the same name plus ".to", while requests and refused uploads come from one shared
 * log. Put writes the same pair of files directly, so a test can have a message in the store
 * without uploading it.
 */
#include "voice_mail_server.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace rilo::peers {

namespace {

// Gives one object for each line of the log. A line that is not a JSON object becomes an empty
// one, which the callers pass over because they look for a key first.
std::vector<QJsonObject> LogLines(const std::string& path)
{
    std::vector<QJsonObject> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    return lines;
}

} // namespace

VoiceMailServer::VoiceMailServer(std::string program)
    : lease_(LoopbackLease::Port())
    , dir_("rilo-voice-mail")
    , root_(dir_.File("store"))
{
    RequireProgram(program);
    std::filesystem::create_directories(root_);
    PeerProcess::Launch launch;
    launch.program = std::move(program);
    launch.args = { std::string(RILO_SERVICE_DIR) + "/voice_mail_server.py", "--host", Host(), "--port",
        std::to_string(Port()), "--root", root_, "--log", dir_.File("requests.log") };
    launch.logFile = dir_.File("server.log");
    process_ = std::make_unique<PeerProcess>(launch);
    // Returns once the port can be reached, so that a test may send its first request straight
    // after construction.
    WaitForPort(*process_, Host(), Port(), "the voice-mail store");
}

VoiceMailServer::~VoiceMailServer() = default;

std::string VoiceMailServer::HostPort() const
{
    return Host() + ":" + std::to_string(Port());
}

std::string VoiceMailServer::Url(const std::string& path) const
{
    return "http://" + HostPort() + path;
}

std::optional<std::string> VoiceMailServer::Stored(const std::string& name) const
{
    std::ifstream in(std::filesystem::path(root_) / name, std::ios::binary);
    // A file that cannot be opened gives nullopt, whereas an empty stored file gives an empty
    // string.
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string VoiceMailServer::RecipientOf(const std::string& name) const
{
    // A missing recipient file and an empty one both give an empty string.
    return Stored(name + ".to").value_or(std::string());
}

void VoiceMailServer::Put(const std::string& name, const std::string& recipient, const std::string& bytes)
{
    // The unnamed stream is closed at the end of this statement, so the content is in place before
    // the recipient is written. Putting "a.sqa" makes "a.sqa" and "a.sqa.to".
    std::ofstream(std::filesystem::path(root_) / name, std::ios::binary) << bytes;
    WriteTextFile(root_ + "/" + name + ".to", recipient);
}

std::vector<std::string> VoiceMailServer::Files() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
        const std::string name = entry.path().filename().string();
        // Recipient files are not messages of their own, and names ending in ".part" are left out
        // as well.
        if (!name.ends_with(".to") && !name.ends_with(".part"))
            names.push_back(name);
    }
    // A directory is listed in no particular order; sorting lets tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<VoiceMailRequest> VoiceMailServer::Requests() const
{
    std::vector<VoiceMailRequest> requests;
    for (const QJsonObject& object : LogLines(dir_.File("requests.log"))) {
        // The log also holds lines without a method, such as those UploadErrors picks out by their
        // "upload_error" key.
        if (!object.contains("method"))
            continue;
        VoiceMailRequest request;
        request.method = object.value("method").toString().toStdString();
        request.target = object.value("target").toString().toStdString();
        // A length that is missing or not a whole number becomes -1, which keeps it apart from an
        // empty body with length 0.
        request.length = object.value("length").toInteger(-1);
        request.sha256 = object.value("sha256").toString().toStdString();
        request.contentType = object.value("content_type").toString().toStdString();
        requests.push_back(std::move(request));
    }
    return requests;
}

std::vector<std::string> VoiceMailServer::UploadErrors() const
{
    std::vector<std::string> errors;
    for (const QJsonObject& object : LogLines(dir_.File("requests.log")))
        if (object.contains("upload_error"))
            errors.push_back(object.value("upload_error").toString().toStdString());
    return errors;
}

} // namespace rilo::peers
