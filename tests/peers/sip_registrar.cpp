#include "sip_registrar.h"

#include <cctype>

namespace rilo::peers {

namespace {

// A name that can stand in a key of the configuration's tables as it is.
void CheckKey(const std::string& key, const std::string& what)
{
    bool plain = !key.empty();
    for (unsigned char c : key)
        plain = plain && (std::isalnum(c) || c == '.' || c == '_' || c == '-');
    if (!plain)
        throw PeerError("the SIP registrar cannot hold the " + what + " \"" + key + "\"");
}

// A string literal of the configuration holding the text exactly.
std::string ConfigString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            throw PeerError("the SIP registrar cannot hold a password with control characters");
        if (c == '"' || c == '\\')
            out += '\\';
        out += static_cast<char>(c);
    }
    return out + "\"";
}

std::string AccountLines(const std::vector<SipAccount>& accounts)
{
    std::string lines;
    for (const SipAccount& account : accounts) {
        CheckKey(account.user, "user name");
        lines += "\t$sht(passwords=>" + account.user + ") = " + ConfigString(account.password) + ";\n";
    }
    return lines;
}

std::string FixedAnswerLines(const std::map<std::string, int>& answers)
{
    std::string lines;
    for (const auto& [number, status] : answers) {
        CheckKey(number, "number");
        if (status < 300 || status > 699)
            throw PeerError("a fixed answer must be a final failure status, not " + std::to_string(status));
        lines += "\t$sht(answers=>" + number + ") = " + std::to_string(status) + ";\n";
    }
    return lines;
}

} // namespace

SipRegistrar::SipRegistrar(SipRegistrarOptions options)
    : options_(std::move(options)), lease_(LoopbackLease::Address()), dir_("rilo-kamailio")
{
    RequireProgram(options_.program);
    const std::string listen = "udp:" + Host() + ":" + std::to_string(Port());
    const std::string config = FillTemplate(ReadTextFile(std::string(RILO_SERVICE_DIR) + "/kamailio.cfg.in"),
        {{"DEBUG", "2"},
         {"LISTEN", "listen=" + listen + "\nlisten=tcp:" + Host() + ":" + std::to_string(Port())},
         {"REALM", Host()},
         {"ACCOUNTS", AccountLines(options_.accounts)},
         {"ANSWERS", FixedAnswerLines(options_.fixedAnswers)}});
    WriteTextFile(dir_.File("kamailio.cfg"), config);

    PeerProcess::Launch launch;
    launch.program = options_.program;
    // In the foreground, logging to stderr, with its runtime files here; small memory pools, as
    // several run side by side.
    launch.args = {"-DD", "-E", "-f", dir_.File("kamailio.cfg"), "-Y", dir_.Path(), "-P", dir_.File("kamailio.pid"),
        "-m", "32", "-M", "4"};
    launch.logFile = dir_.File("kamailio.log");
    process_ = std::make_unique<PeerProcess>(launch);
    // Its TCP socket opens with the UDP one: once it accepts, the registrar serves.
    WaitForPort(*process_, Host(), Port(), "kamailio");
}

SipRegistrar::~SipRegistrar()
{
    if (process_)
        process_->Kill();
}

std::string SipRegistrar::Log() const
{
    return process_ ? process_->LogTail(20000) : std::string();
}

} // namespace rilo::peers
