#pragma once

// Small helpers shared by the rig's own tests.

#include "raw_client.h"

#include <string>

namespace rilo::peers::testing {

inline std::string StreamHeader(const std::string& domain)
{
    return "<stream:stream to='" + domain
           + "' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";
}

// Reads up to the end of the start tag that holds the marker; returns that start tag.
inline std::string ReadStartTagWith(RawClient& client, const std::string& marker, std::string* before = nullptr)
{
    std::string text = client.ReadUntil(marker);
    text += client.ReadUntil(">");
    const size_t start = text.rfind('<', text.find(marker));
    if (before)
        *before = text.substr(0, start);
    return text.substr(start);
}

// Opens a stream and reads the server's header and features; returns them.
inline std::string OpenStream(RawClient& client, const std::string& domain)
{
    client.Send(StreamHeader(domain));
    return client.ReadUntil("</stream:features>");
}

// Logs in with the plain legacy login; returns the answer's start tag.
inline std::string LegacyLogin(RawClient& client, const std::string& user, const std::string& password)
{
    client.Send("<iq type='set' id='login'><query xmlns='jabber:iq:auth'><username>" + user + "</username><password>"
                + password + "</password><resource>rig</resource></query></iq>");
    return ReadStartTagWith(client, "id='login'");
}

} // namespace rilo::peers::testing
