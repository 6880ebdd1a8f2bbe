#pragma once

namespace rilo {

// Who may add the user as a contact: ask the user, allow everybody, refuse everybody. The
// values are those the server and the preferences use.
enum class TFriendPolicy : int { Ask = 0, Allow = 1, Refuse = 2 };

// The authenticator the session starts when the server's stream header arrives, and asks to
// register an account. The standard one and the plug-ins' implement it.
class TJabberAuth {
public:
    virtual ~TJabberAuth() = default;

    virtual void StartAuthentication() = 0;
    virtual void CancelAuthentication() = 0;
    virtual bool StartRegistration() = 0;
    virtual void CancelRegistration() = 0;

    bool NeedsPassword = false;
};

} // namespace rilo
