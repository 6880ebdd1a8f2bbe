#pragma once

// A throw-away certificate authority and a server certificate for a loopback address,
// made at test time so that no key is kept in the tree.

#include <string>

namespace rilo::peers {

struct TlsFiles {
    std::string caFile;    // the authority's certificate (PEM): what clients trust
    std::string certFile;  // the server's certificate (PEM), signed by the authority
    std::string keyFile;   // the server's private key (PEM, mode 0600)
};

// Writes "ca.pem", "server.pem" and "server.key" into the folder. The server certificate
// names the IP address both as its common name and as its subject alternative name.
TlsFiles MakeServerCertificate(const std::string& folder, const std::string& ipAddress);

} // namespace rilo::peers
