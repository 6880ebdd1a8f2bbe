#pragma once

#include "core/jabber_profile.h"
#include "core/pref_controller_defaults.h"
#include "core/wide_string_list.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace rilo {

class TRegistryStore;
class TXMLTag;
class TXMLTagParser;

// Raised when the preferences file cannot be written.
class EPrefWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the controller needs of the session: firing an event through its dispatcher.
class TPrefSession {
public:
    virtual ~TPrefSession() = default;
    virtual void FireEvent(const QString& event, TXMLTag* tag) = 0;
};

// A window whose position the preferences keep. The GUI's forms implement it.
class TPrefForm {
public:
    virtual ~TPrefForm() = default;
    virtual QString ClassName() const = 0;
    virtual bool HasDialogBorder() const = 0;
    // Outer bounds: left, top, width, height.
    virtual QRect Bounds() const = 0;
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;
    virtual void SetBounds(int left, int top, int width, int height) = 0;
    virtual void SetClientWidth(int width) = 0;
    virtual void SetClientHeight(int height) = 0;
};

// The proxy settings of an HTTP client.
struct TProxyConnectionInfo {
    QString ProxyServer;
    int ProxyPort = 0;
    QString ProxyUsername;
    QString ProxyPassword;
};

// A user-defined presence of the preferences file.
class TJabberCustomPres {
public:
    void Parse(const TXMLTag& tag);

    QString Status;
    QString Show;
    int Priority = 0;
    QString Name;
    QString Hotkey;
};

// A rectangle as the desktop gives it: right and bottom are the first pixels outside.
struct TEdgeRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

// The least top and left of a restored window, so that windows keep clear of the panel.
struct TTaskbarOffsets {
    int MinTop = 0;
    int MinLeft = 0;
};

// The desktop panel that takes the screen's room from the work area: the first edge, in the
// order left, right, top, bottom, where the work area stops short of the screen; nothing when
// the work area is the whole screen.
std::optional<TEdgeRect> PanelRectFromWorkArea(const QRect& screen, const QRect& workArea);

// The offsets for a panel on a screen of that size: a panel on the left pushes windows 10
// pixels right of it, one on the top 10 pixels below it; right, bottom or none give 0.
TTaskbarOffsets ComputeTaskbarOffsets(const std::optional<TEdgeRect>& panel, int screenWidth, int screenHeight);

// The offsets for the environment's screen metrics (0 and 0 without any).
TTaskbarOffsets CurrentTaskbarOffsets(const TPrefEnvironment& environment);

// The user's settings in "RILO.xml": typed values over layered defaults, window positions,
// custom presences, the HTTP proxy and the connection profiles.
class TPrefController {
public:
    // Reads the file (a missing or empty one gives an empty root "Rilo") and records its
    // absolute path as "prefs_file" under HKEY_CURRENT_USER\Software\Jabber\Corvax.
    // The environment (defaults, language strings, screen) must outlive the controller; the
    // registry store (nullptr: the user's) takes the path, and the history settings (may be
    // null) the profiles' Save_RecentCall and Path_RecentCall.
    TPrefController(const QString& path, const TPrefEnvironment& environment,
        TRegistryStore* registry = nullptr, TRecentCallSettings* recentCall = nullptr);
    ~TPrefController();
    TPrefController(const TPrefController&) = delete;
    TPrefController& operator=(const TPrefController&) = delete;

    // Writes the whole file (through a temporary file and a rename) unless saving is
    // suspended or the path is empty. Passwords an older client left in the clear are put
    // into the protected form first. Throws EPrefWriteError when the file cannot be written.
    void Save();

    QString GetString(const QString& key) const;
    int GetInt(const QString& key) const;
    bool GetBool(const QString& key) const;
    void GetStringList(const QString& key, QStringList& list) const;

    // Each changes the tree and saves the file (unless saving is suspended). The HTTP proxy
    // password is kept in the per-user protected form; GetString gives it back in the clear.
    void SetString(const QString& key, const QString& value);
    void SetInt(const QString& key, int value);
    void SetBool(const QString& key, bool value);
    void SetStringList(const QString& key, const QStringList& list);

    void BeginUpdate();
    void EndUpdate();

    TXMLTag* FindPresenceTag(const QString& name) const;
    std::vector<std::unique_ptr<TJabberCustomPres>> GetCustomPresences() const;
    std::unique_ptr<TJabberCustomPres> GetCustomPresenceByName(const QString& name) const;
    std::unique_ptr<TJabberCustomPres> GetCustomPresence(int index) const;

    void SavePosition(const TPrefForm& form);
    void SavePositionAs(const TPrefForm& form, const QString& key);
    bool RestorePosition(TPrefForm& form) const;
    bool RestorePositionAs(TPrefForm& form, const QString& key) const;

    // Sets the proxy of an HTTP client by "http_proxy_approach": 0 the desktop's setting, 2 the
    // client's own proxy; any other value leaves the client alone.
    void SetupHttpProxy(TProxyConnectionInfo& client) const;

    void SetSession(TPrefSession* session) { session_ = session; }
    // Fires "/session/server_prefs" with no element.
    void FetchServerPrefs();
    // The client keeps no preferences on the server: nothing is sent.
    void SaveServerPrefs() {}

    // The profile list, in file order; the controller owns the profiles.
    TJabberProfile* AddProfile(const QString& name);
    void RemoveProfile(TJabberProfile* profile);
    void LoadProfiles();
    void SaveProfiles();
    const TWideStringList<TJabberProfile>& Profiles() const { return profiles_; }

    const QString& FileName() const { return fileName_; }
    const TPrefEnvironment& Environment() const { return environment_; }
    TXMLTag& Root() const { return *root_; }
    const TTaskbarOffsets& TaskbarOffsets() const { return offsets_; }

private:
    QString RawValue(const QString& trimmedKey) const;
    void ProtectStoredPasswords();
    void SetRawString(const QString& key, const QString& value);
    bool RestoreAt(TPrefForm& form, const QString& key, bool keepCurrentWhenAbsent) const;

    const TPrefEnvironment& environment_;
    TPrefSession* session_ = nullptr;
    QString fileName_;
    std::unique_ptr<TXMLTag> root_;
    TWideStringList<TJabberProfile> profiles_;
    std::unique_ptr<TXMLTagParser> parser_;
    bool updating_ = false;
    TTaskbarOffsets offsets_;
    TRecentCallSettings* recentCall_ = nullptr;
    TRegistryStore* registry_ = nullptr;
};

} // namespace rilo
