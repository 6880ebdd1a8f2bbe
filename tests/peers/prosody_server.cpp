#include "prosody_server.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

namespace rilo::peers {

namespace {

// A Lua string literal holding the bytes exactly.
std::string LuaString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == ' ' || c == '/' || c == '.' || c == '_' || c == '-' || c == ':') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03u", c);
            out += escaped;
        }
    }
    return out + "\"";
}

std::string LuaList(const std::vector<std::string>& items)
{
    std::string out = "{ ";
    for (const auto& item : items)
        out += LuaString(item) + ", ";
    return out + "}";
}

// How the server names a host or user in its data folder: every byte that is not a
// letter or digit becomes "%" and two lower-case hex digits.
std::string StoreName(const std::string& name)
{
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02x", c);
            out += escaped;
        }
    }
    return out;
}

bool IsStoredUserName(const std::string& user)
{
    if (user.empty())
        return false;
    for (unsigned char c : user) {
        if (!(std::islower(c) || std::isdigit(c) || c == '.' || c == '_' || c == '-'))
            return false;
    }
    return true;
}

void MakeDir(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw PeerError("cannot create " + path);
}

} // namespace

ProsodyServer::ProsodyServer(ProsodyOptions options)
    : options_(std::move(options)), lease_(LoopbackLease::Address()), dir_("rilo-prosody")
{
    RequireProgram(options_.program);
    MakeDir(dir_.File("data"));
    MakeDir(dir_.File("certs"));
    MakeDir(dir_.File("data/" + StoreName(Host())));
    MakeDir(dir_.File("data/" + StoreName(Host()) + "/accounts"));
    if (options_.directTls)
        tls_ = MakeServerCertificate(dir_.Path(), Host());

    std::vector<std::string> modules = {"roster", "saslauth", "legacyauth", "disco", "private", "vcard",
                                        "version", "time", "ping", "rilo_service"};
    modules.insert(modules.end(), options_.extraModules.begin(), options_.extraModules.end());

    logFile_ = dir_.File("prosody.log");
    std::string config;
    config += "-- Written by the test rig for one test server.\n";
    config += "daemonize = false\n";
    config += "run_as_root = true\n";
    config += "pidfile = " + LuaString(dir_.File("prosody.pid")) + "\n";
    config += "data_path = " + LuaString(dir_.File("data")) + "\n";
    config += "certificates = " + LuaString(dir_.File("certs")) + "\n";
    config += "plugin_paths = " + LuaList({PeersSourceDir()}) + "\n";
    config += "interfaces = " + LuaList({Host()}) + "\n";
    config += "local_interfaces = " + LuaList({Host()}) + "\n";
    config += options_.directTls ? "c2s_ports = { }\nc2s_direct_tls_ports = { 80 }\n"
                                 : "c2s_ports = { 80 }\nc2s_direct_tls_ports = { }\n";
    config += "legacy_ssl_ports = { }\n";
    config += "s2s_ports = { }\n";
    config += "modules_enabled = " + LuaList(modules) + "\n";
    // No server-to-server links; no rate limits (mod_limits is not loaded).
    config += "modules_disabled = { \"s2s\", \"s2s_auth_certs\" }\n";
    // The service keeps passwords as they are: its digest login needs them.
    config += "authentication = \"internal_plain\"\n";
    config += "storage = \"internal\"\n";
    config += "c2s_require_encryption = false\n";
    config += "allow_unencrypted_plain_auth = true\n";
    config += std::string("rilo_alive_echo = ") + (options_.aliveEcho ? "true" : "false") + "\n";
    config += "log = { { levels = { min = \"debug\" }, to = \"file\", filename = " + LuaString(logFile_) + " } }\n";
    if (options_.directTls) {
        config += "ssl = { certificate = " + LuaString(tls_.certFile) + ", key = " + LuaString(tls_.keyFile)
                  + " }\n";
    }
    config += options_.extraConfig + "\n";
    config += "VirtualHost " + LuaString(Host()) + "\n";
    configFile_ = dir_.File("prosody.cfg.lua");
    WriteTextFile(configFile_, config);

    PeerProcess::Launch launch;
    launch.program = options_.program;
    launch.args = {"--config", configFile_};
    launch.logFile = dir_.File("prosody.out");
    process_ = std::make_unique<PeerProcess>(launch);
    try {
        WaitForPort(*process_, Host(), Port(), "Prosody");
    } catch (const PeerError& error) {
        throw PeerError(std::string(error.what()) + "\nserver log:\n" + Log());
    }
}

ProsodyServer::~ProsodyServer()
{
    // An orderly shutdown lingers for a second; nothing of the server outlives the test.
    if (process_)
        process_->Kill();
}

void ProsodyServer::Stop()
{
    if (process_)
        process_->Stop();
}

std::string ProsodyServer::AccountFile(const std::string& user) const
{
    return dir_.File("data/" + StoreName(Host()) + "/accounts/" + StoreName(user) + ".dat");
}

void ProsodyServer::AddAccount(const std::string& user, const std::string& password)
{
    if (!IsStoredUserName(user))
        throw PeerError("not a user name the server stores as it is: \"" + user + "\"");
    // The server's account store: one Lua table per user, read at every login.
    const std::string path = AccountFile(user);
    WriteTextFile(path + ".new", "return {\n\t[\"password\"] = " + LuaString(password) + ";\n};\n", 0600);
    if (std::rename((path + ".new").c_str(), path.c_str()) != 0)
        throw PeerError("cannot store the account " + user);
}

void ProsodyServer::SetRoster(const std::string& user, const std::vector<RosterEntry>& items)
{
    if (!IsStoredUserName(user))
        throw PeerError("not a user name the server stores as it is: \"" + user + "\"");
    // The server's roster store: the contacts by JID, and its own data under the key false.
    std::string text = "return {\n\t[false] = { [\"version\"] = 1; [\"pending\"] = { }; };\n";
    for (const auto& item : items) {
        text += "\t[" + LuaString(item.jid) + "] = { [\"subscription\"] = " + LuaString(item.subscription) + ";";
        const std::pair<const char*, const std::string*> optional[] = {
            {"name", &item.name}, {"ask", &item.ask}, {"mobile", &item.mobile}, {"alias", &item.alias},
            {"action", &item.action}};
        for (const auto& [key, value] : optional) {
            if (!value->empty())
                text += " [\"" + std::string(key) + "\"] = " + LuaString(*value) + ";";
        }
        text += " [\"groups\"] = { ";
        for (const auto& group : item.groups)
            text.append("[").append(LuaString(group)).append("] = true; ");
        text += "}; };\n";
    }
    text += "};\n";
    const std::string folder = dir_.File("data/" + StoreName(Host()) + "/roster");
    MakeDir(folder);
    const std::string path = folder + "/" + StoreName(user) + ".dat";
    WriteTextFile(path + ".new", text, 0600);
    if (std::rename((path + ".new").c_str(), path.c_str()) != 0)
        throw PeerError("cannot store the roster of " + user);
}

std::string ProsodyServer::Log() const
{
    std::string text = ReadTextFile(logFile_);
    constexpr size_t kMax = 20000;
    if (text.size() > kMax)
        text = "..." + text.substr(text.size() - kMax);
    return text;
}

} // namespace rilo::peers
