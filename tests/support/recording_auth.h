#pragma once

#include "core/jabber_session_auth.h"
#include "support/call_log.h"

#include <QString>

namespace rilo::test {

// An authenticator that starts nothing and records its calls into a log of the test's, which
// outlives it (the session owns and frees its authenticator).
class RecordingAuth : public TJabberAuth {
public:
    explicit RecordingAuth(CallLog& calls)
        : calls_(calls)
    {
    }
    void StartAuthentication() override { calls_.Add(QStringLiteral("StartAuthentication")); }
    void CancelAuthentication() override { calls_.Add(QStringLiteral("CancelAuthentication")); }
    // Begins no registration.
    bool StartRegistration() override
    {
        calls_.Add(QStringLiteral("StartRegistration"));
        return false;
    }
    void CancelRegistration() override { calls_.Add(QStringLiteral("CancelRegistration")); }

private:
    CallLog& calls_;
};

} // namespace rilo::test
