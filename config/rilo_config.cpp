// The configuration library: where the service lives, fixed when the library is built.
// No state, no input files; every export may be called from any thread.

#include "config/rilo_config_api.h"

#include <cstdlib>
#include <cstring>

// Every host comes from the build (config/CMakeLists.txt).
#define RILO_WIDE(text) u"" text
#define RILO_HTTP(host) u"http://" host

#define RILO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char16_t* kRegisterEndPath = u"/riloweb/register/End.jsp";

// The pointers refer to static literals, so they must never be freed or handed out; the exports
// pass them through Assign, which copies.
struct TWebServer {
    const char16_t* WelcomeUrl;
    const char16_t* AccountUrl;
    const char16_t* TelbookUrl;
    const char16_t* CardUrl;
    const char16_t* RegisterUrl;
    const char16_t* OrderUrl;
};

// Three of the addresses end in "=" and are complete only when a value is appended; the library
// returns them as they are.
#define RILO_WEB_SERVER(host)                                                   \
    TWebServer                                                                  \
    {                                                                           \
        RILO_HTTP(host) u"/riloweb/Welcome.do",                                 \
        RILO_HTTP(host) u"/Binding/login.html?command=binding&password=",       \
        RILO_HTTP(host) u"/Telephone/login.html?command=telbook&riloid=",       \
        RILO_HTTP(host) u"/CardWeb/index.do?riloid=",                           \
        RILO_HTTP(host) u"/riloweb/NewRegister.do",                             \
        RILO_HTTP(host) u"/riloweb/Order.do"                                    \
    }

constexpr TWebServer kWebServerA = RILO_WEB_SERVER(RILO_CONFIG_WEB_HOST_A);
constexpr TWebServer kWebServerB = RILO_WEB_SERVER(RILO_CONFIG_WEB_HOST_B);

struct TGroup {
    int32_t Group;
    const char16_t* Code;
    const char16_t* ImsHost;
    const TWebServer* Web;
};

// The group number is a key, not an index: the numbers jump from 2 to 11. Groups 1 and 2 share one
// web server, 11 and 12 the other, while each has its own IMS host entry.
constexpr TGroup kGroups[] = {
    {1, u"001", RILO_WIDE(RILO_CONFIG_IMS_HOST_1), &kWebServerA},
    {2, u"002", RILO_WIDE(RILO_CONFIG_IMS_HOST_2), &kWebServerA},
    {11, u"011", RILO_WIDE(RILO_CONFIG_IMS_HOST_11), &kWebServerB},
    {12, u"012", RILO_WIDE(RILO_CONFIG_IMS_HOST_12), &kWebServerB},
};

constexpr const char16_t* kHelpUrl = RILO_HTTP(RILO_CONFIG_MAIN_SITE_HOST) u"/HelpForRilo.html";
constexpr const char16_t* kSipTunnelHost = RILO_WIDE(RILO_CONFIG_SIP_TUNNEL_HOST);
constexpr const char16_t* kSipProxyHost = RILO_WIDE(RILO_CONFIG_SIP_PROXY_HOST);

// Null means an unknown group, which the exports answer differently: GetConfig with the code "0",
// GetIMS with a null host, GetProxy of kind 1 with no proxy.
const TGroup* FindGroup(int32_t group)
{
    for (const TGroup& entry : kGroups) {
        if (entry.Group == group)
            return &entry;
    }
    return nullptr;
}

// A malloc'd copy, or null for an empty text (or when memory runs out: no exception may leave
// the library).
char16_t* NewWide(const char16_t* text)
{
    if (text == nullptr || *text == 0)
        return nullptr;
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    // The extra unit is the terminator, which memcpy copies along: u"001" has length 3 and takes
    // four units, 8 bytes.
    auto* copy = static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)));
    if (copy != nullptr)
        std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
    return copy;
}

// The old string is freed before the new one is copied, so text must not point into it. If the
// copy fails, the variable is null rather than left pointing at freed memory.
void Assign(char16_t** variable, const char16_t* text)
{
    std::free(*variable);
    *variable = NewWide(text);
}

// Areas served by the SIP proxy for kind 2: the province-level region codes (without 82) and
// the service's own 1, 2, 91 and 99.
bool IsRegionArea(int32_t area)
{
    struct TRange {
        int32_t First, Last;
    };
    static constexpr TRange kRanges[] = {
        {1, 2}, {11, 15}, {21, 23}, {31, 37}, {41, 46}, {50, 54},
        {61, 65}, {71, 71}, {81, 81}, {91, 91}, {99, 99},
    };
    // Both ends count: 15 lies in {11, 15}, while 16 falls in the gap before 21 and is refused.
    for (const TRange& range : kRanges) {
        if (area >= range.First && area <= range.Last)
            return true;
    }
    return false;
}

} // namespace

RILO_EXPORT void GetConfig(TConfig_IMS_WEB* record, int32_t group)
{
    if (record == nullptr)
        return;
    const TGroup* entry = FindGroup(group);
    if (entry == nullptr) {
        // Every field is assigned here too, so a record reused after a known group keeps none of
        // that group's addresses.
        Assign(&record->Code, u"0");
        Assign(&record->ImsHost, nullptr);
        Assign(&record->WelcomeUrl, nullptr);
        Assign(&record->AccountUrl, nullptr);
        Assign(&record->TelbookUrl, nullptr);
        Assign(&record->CardUrl, nullptr);
        Assign(&record->RegisterUrl, nullptr);
        Assign(&record->RegisterEndPath, nullptr);
        Assign(&record->OrderUrl, nullptr);
        return;
    }
    Assign(&record->Code, entry->Code);
    Assign(&record->ImsHost, entry->ImsHost);
    Assign(&record->WelcomeUrl, entry->Web->WelcomeUrl);
    Assign(&record->AccountUrl, entry->Web->AccountUrl);
    Assign(&record->TelbookUrl, entry->Web->TelbookUrl);
    Assign(&record->CardUrl, entry->Web->CardUrl);
    Assign(&record->RegisterUrl, entry->Web->RegisterUrl);
    Assign(&record->RegisterEndPath, kRegisterEndPath);
    Assign(&record->OrderUrl, entry->Web->OrderUrl);
}

RILO_EXPORT void GetIMS(char16_t** host, int32_t group)
{
    if (host == nullptr)
        return;
    const TGroup* entry = FindGroup(group);
    Assign(host, entry != nullptr ? entry->ImsHost : nullptr);
}

RILO_EXPORT void GetProxy(char16_t** host, int32_t area, int32_t kind)
{
    if (host == nullptr)
        return;
    // Clearing first means that an area without service yields null, not the host of an earlier
    // call.
    Assign(host, nullptr);
    // The kind decides how area is read: as a group number for 1, as a region code for 2. Area 12
    // is served under both, 15 only under kind 2; any other kind is served nowhere.
    const bool served = (kind == 1 && FindGroup(area) != nullptr) || (kind == 2 && IsRegionArea(area));
    if (served)
        Assign(host, kSipProxyHost);
}

RILO_EXPORT void GetPublicConfig(TPublicConfig* record)
{
    if (record == nullptr)
        return;
    // No group is known at this point, so the addresses come from the server of groups 1 and 2.
    Assign(&record->WelcomeUrl, kWebServerA.WelcomeUrl);
    Assign(&record->RegisterUrl, kWebServerA.RegisterUrl);
    Assign(&record->RegisterEndPath, kRegisterEndPath);
    Assign(&record->HelpUrl, kHelpUrl);
    Assign(&record->Reserved, nullptr);
}

RILO_EXPORT void GetSipTunnalServer(char16_t** host)
{
    if (host == nullptr)
        return;
    Assign(host, kSipTunnelHost);
}
