/*
 * Runs Prosody from a temporary folder: the constructor leases an address, creates the data
 * folders, fills the configuration template and starts the process, returning once the port
 * answers. Accounts and rosters do not travel over the network; they are written as Lua files into
 * the data folder, under names encoded the way the server encodes them. Folder, configuration and
 * launch settings live as long as the object, so Start can follow Stop and find the same accounts.
 */
#include "prosody_server.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <map>

namespace rilo::peers {

namespace {

// A Lua string literal holding the bytes exactly.
std::string LuaString(const std::string& text)
{
    // Other bytes become a backslash and three decimal digits, so a double quote is \034. The
    // fixed width matters when a digit follows: a line feed and then 5 gives \0105, which Lua
    // reads as byte 10 and the character 5.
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

// The items of a Lua list, each followed by a comma.
std::string LuaList(const std::vector<std::string>& items)
{
    // One item, register, gives "register" with a comma and a space after it; Lua accepts the
    // trailing comma in a table. No items give an empty string.
    std::string out;
    for (const auto& item : items)
        out += LuaString(item) + ", ";
    return out;
}

// The folder of the local service: the server's configuration template and the project's module.
std::string ServiceSourceDir()
{
    return RILO_SERVICE_DIR;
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
            // Just enough for the percent sign, two digits and the terminating null; the unsigned
            // byte keeps the number from growing wider.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02x", c);
            out += escaped;
        }
    }
    return out;
}

bool IsStoredUserName(const std::string& user)
{
    // An empty name would give a file called just ".dat".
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
    // A folder that exists already is accepted, since SetRoster asks for the same one for every
    // account. Parents are not created, so callers must go from the outside in.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw PeerError("cannot create " + path);
}

} // namespace

// The address is leased first because everything after it uses it: folder names, certificate and
// configuration.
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

    logFile_ = dir_.File("prosody.log");
    std::string extraConfig = options_.extraConfig;
    if (options_.directTls) {
        // The leading line break keeps this setting apart from the caller's text, which need not
        // end with one.
        extraConfig += "\nssl = { certificate = " + LuaString(tls_.certFile) + ", key = " + LuaString(tls_.keyFile)
                       + " }";
    }
    // Port 80 lands in exactly one of the two port lists. FillTemplate throws if the template has
    // a field without an entry here, so a new field must be added in both places.
    const std::string config = FillTemplate(ReadTextFile(ServiceSourceDir() + "/prosody.cfg.lua.in"),
        {{"PIDFILE", LuaString(dir_.File("prosody.pid"))},
         {"DATA", LuaString(dir_.File("data"))},
         {"CERTS", LuaString(dir_.File("certs"))},
         {"MODULE_DIR", LuaString(ServiceSourceDir())},
         {"HOST", LuaString(Host())},
         {"PLAIN_PORTS", options_.directTls ? "" : "80"},
         {"TLS_PORTS", options_.directTls ? "80" : ""},
         {"EXTRA_MODULES", LuaList(options_.extraModules)},
         {"ALIVE_ECHO", options_.aliveEcho ? "true" : "false"},
         {"LOG_LEVEL", LuaString(options_.logLevel)},
         {"LOG", LuaString(logFile_)},
         {"EXTRA_CONFIG", extraConfig}});
    configFile_ = dir_.File("prosody.cfg.lua");
    WriteTextFile(configFile_, config);

    launch_.program = options_.program;
    launch_.args = {"--config", configFile_};
    // Takes what the program prints itself, apart from the log it writes to prosody.log; a failed
    // start reports both.
    launch_.logFile = dir_.File("prosody.out");
    Start();
}

void ProsodyServer::Start()
{
    // The old process must release the port before the new one can listen on it. On the first
    // start there is none.
    if (process_)
        process_->Stop();
    process_ = std::make_unique<PeerProcess>(launch_);
    try {
        WaitForPort(*process_, Host(), Port(), "Prosody");
    } catch (const PeerError& error) {
        // Should this leave the constructor, ~ProsodyServer does not run, but process_ is still
        // destroyed and stops the program before dir_ removes its files.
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
    // Written beside the target and then renamed over it, so a login at that moment reads either
    // the old account or the complete new one.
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
        // The JID 5@h becomes the key "5\064h"; the braces stay open for the optional fields and
        // the groups.
        text += "\t[" + LuaString(item.jid) + "] = { [\"subscription\"] = " + LuaString(item.subscription) + ";";
        const std::pair<const char*, const std::string*> optional[] = {
            {"name", &item.name}, {"ask", &item.ask}, {"mobile", &item.mobile}, {"alias", &item.alias},
            {"action", &item.action}};
        for (const auto& [key, value] : optional) {
            if (!value->empty())
                text += " [\"" + std::string(key) + "\"] = " + LuaString(*value) + ";";
        }
        // Groups form a set: each name is a key with the value true, so a group listed twice
        // counts once.
        text += " [\"groups\"] = { ";
        for (const auto& group : item.groups)
            text.append("[").append(LuaString(group)).append("] = true; ");
        text += "}; };\n";
    }
    text += "};\n";
    // Created on first use, since the constructor makes only the accounts folder.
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
    // Only the last 20000 bytes are kept, which bounds the error message of a failed start.
    constexpr size_t kMax = 20000;
    if (text.size() > kMax)
        text = "..." + text.substr(text.size() - kMax);
    return text;
}

} // namespace rilo::peers
