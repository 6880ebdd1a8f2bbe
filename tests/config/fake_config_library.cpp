// A stand-in configuration library with fixed, easily told apart answers. Each build variant
// leaves out one export (FAKE_WITHOUT_<name>) so that the binding's checks can be tested.

#include "config/rilo_config_api.h"

#include <cstdlib>
#include <cstring>
#include <string>

// C linkage keeps the name unmangled for dlsym, and default visibility exports it even when the
// build hides symbols by default.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Gives the variable a fresh copy that its owner must free. The old value is freed first, so the
// variable must hold null or a malloc pointer on entry.
void Assign(char16_t** variable, const std::u16string& text)
{
    std::free(*variable);
    *variable = nullptr;
    // An empty text is stored as null, not as an empty array; this is how the fake clears a field.
    if (text.empty())
        return;
    const size_t bytes = (text.size() + 1) * sizeof(char16_t);
    *variable = static_cast<char16_t*>(std::malloc(bytes));
    std::memcpy(*variable, text.c_str(), bytes);
}

bool IsKnownGroup(int32_t group)
{
    return group == 1 || group == 2 || group == 11 || group == 12;
}

// to_string yields only ASCII digits and a minus sign, so widening each char is exact.
std::u16string Number(int32_t value)
{
    std::u16string text;
    for (char c : std::to_string(value))
        text += static_cast<char16_t>(c);
    return text;
}

} // namespace

#ifndef FAKE_WITHOUT_GetConfig
FAKE_EXPORT void GetConfig(TConfig_IMS_WEB* record, int32_t group)
{
    // An unknown group still writes the nine fields: Code becomes "0" and the others become null,
    // so no old value survives.
    if (!IsKnownGroup(group)) {
        Assign(&record->Code, u"0");
        for (char16_t** field : {&record->ImsHost, &record->WelcomeUrl, &record->AccountUrl,
                 &record->TelbookUrl, &record->CardUrl, &record->RegisterUrl,
                 &record->RegisterEndPath, &record->OrderUrl})
            Assign(field, u"");
        return;
    }
    const std::u16string n = Number(group);
    // Pads to three digits: 1 gives "001" and 12 gives "012". Two cases are enough because known
    // groups have at most two digits.
    Assign(&record->Code, (group < 10 ? u"00" : u"0") + n);
    Assign(&record->ImsHost, u"ims" + n + u".fake");
    Assign(&record->WelcomeUrl, u"http://web.fake/welcome/" + n);
    Assign(&record->AccountUrl, u"http://web.fake/account/" + n);
    Assign(&record->TelbookUrl, u"http://web.fake/telbook/" + n);
    Assign(&record->CardUrl, u"http://web.fake/card/" + n);
    Assign(&record->RegisterUrl, u"http://web.fake/register/" + n);
    Assign(&record->RegisterEndPath, u"/end/" + n);
    Assign(&record->OrderUrl, u"http://web.fake/order/" + n);
}
#endif

#ifndef FAKE_WITHOUT_GetIMS
FAKE_EXPORT void GetIMS(char16_t** host, int32_t group)
{
    // Group 11 gives "ims11.fake", the same host that GetConfig stores; an unknown group gives
    // null.
    Assign(host, IsKnownGroup(group) ? u"ims" + Number(group) + u".fake" : u"");
}
#endif

#ifndef FAKE_WITHOUT_GetProxy
// Area and kind are ignored, so the answer is the same for any arguments.
FAKE_EXPORT void GetProxy(char16_t** host, int32_t, int32_t)
{
    Assign(host, u"proxy.fake");
}
#endif

#ifndef FAKE_WITHOUT_GetPublicConfig
FAKE_EXPORT void GetPublicConfig(TPublicConfig* record)
{
    Assign(&record->WelcomeUrl, u"http://public.fake/welcome");
    Assign(&record->RegisterUrl, u"http://public.fake/register");
    Assign(&record->RegisterEndPath, u"/public/end");
    Assign(&record->HelpUrl, u"http://public.fake/help");
    // Becomes null through the empty text, and an old value is freed.
    Assign(&record->Reserved, u"");
}
#endif

#ifndef FAKE_WITHOUT_GetSipTunnalServer
FAKE_EXPORT void GetSipTunnalServer(char16_t** host)
{
    Assign(host, u"tunnel.fake");
}
#endif
