/*
 * Holds the client's preferences as one XML tree, read in the constructor and written back whole
 * by Save. The getters look in the tree first and ask the environment for a default when the key
 * has no element. The setters change the tree and end in Save, which does nothing between
 * BeginUpdate and EndUpdate, so a batch is written once. Profiles live in a list of their own:
 * LoadProfiles fills it from the tree, and changes to it reach the tree only through SaveProfiles.
 * Window positions and the HTTP proxy choice are worked out from the same tree.
 */
#include "core/pref_controller.h"

#include "core/event_names.h"
#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "core/xml_utils.h"
#include "platform/protected_data.h"
#include "platform/registry_store.h"
#include "platform/system_text.h"

#include <QDir>
#include <QSaveFile>
#include <QUrl>
#include <QtDebug>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

const QString kHttpProxyPassword = u"http_proxy_password"_s;
const QString kPrefsKey = u"\\Software\\Jabber\\Corvax"_s;
const QString kInternetSettingsKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"_s;

int AttrInt(const TXMLTag& tag, const QString& name)
{
    return SafeStrToInt(tag.GetAttr(name));
}

// "host:port", or one "scheme=host:port" entry of a ";" list: the http entry.
std::optional<std::pair<QString, int>> ParseProxyServer(const QString& value)
{
    QString entry = Trim(value);
    // From "http=proxy:8080;https=other:81" the entry becomes "proxy:8080". A list without an http
    // entry leaves it empty, which means no proxy.
    if (entry.contains(u'=')) {
        entry.clear();
        for (const QString& part : value.split(u';', Qt::SkipEmptyParts)) {
            const qsizetype eq = part.indexOf(u'=');
            if (eq > 0 && Trim(part.left(eq)).compare("http"_L1, Qt::CaseInsensitive) == 0)
                entry = Trim(part.mid(eq + 1));
        }
    }
    if (entry.isEmpty())
        return std::nullopt;
    const qsizetype colon = entry.indexOf(u':');
    if (colon < 0)
        return std::pair{entry, 80};
    int port = 0;
    // An empty host or a port outside 1 to 65535 rejects the whole entry rather than falling back
    // to port 80.
    if (colon == 0 || !TryStrToInt(entry.mid(colon + 1), port) || port <= 0 || port > 65535)
        return std::nullopt;
    return std::pair{entry.left(colon), port};
}

// The proxy the desktop session names in its environment, as "http://host:port/".
std::optional<QUrl> EnvironmentProxy()
{
    QString value = qEnvironmentVariable("http_proxy");
    if (value.isEmpty())
        value = qEnvironmentVariable("HTTP_PROXY");
    value = Trim(value);
    if (value.isEmpty())
        return std::nullopt;
    // Without a scheme, "proxy:3128" would be parsed as a URL whose scheme is "proxy", and the
    // host would be lost.
    if (!value.contains(u"://"_s))
        value.prepend(u"http://"_s);
    const QUrl url(value, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

// ---- TJabberCustomPres ----

void TJabberCustomPres::Parse(const TXMLTag& tag)
{
    Name = tag.GetAttr(u"name"_s);
    Show = tag.ChildText(u"show"_s);
    Status = tag.ChildText(u"status"_s);
    Hotkey = tag.ChildText(u"hotkey"_s);
    Priority = SafeStrToInt(tag.ChildText(u"priority"_s));
}

// ---- panel offsets ----

std::optional<TEdgeRect> PanelRectFromWorkArea(const QRect& screen, const QRect& workArea)
{
    if (!screen.isValid() || !workArea.isValid())
        return std::nullopt;
    const int left = screen.left();
    const int top = screen.top();
    // QRect::right() is left + width - 1, so the edges are computed here to lie one past the last
    // pixel: a 1920 wide screen at 0 ends at 1920.
    const int right = screen.left() + screen.width();
    const int bottom = screen.top() + screen.height();
    const int areaRight = workArea.left() + workArea.width();
    const int areaBottom = workArea.top() + workArea.height();
    // The first side where the work area falls short is taken as the panel, in the order left,
    // right, top, bottom. A 1920x1080 screen with a work area of 1920x1040 at its origin gives the
    // strip 0, 1040, 1920, 1080.
    if (workArea.left() > left)
        return TEdgeRect{left, top, workArea.left(), bottom};
    if (areaRight < right)
        return TEdgeRect{areaRight, top, right, bottom};
    if (workArea.top() > top)
        return TEdgeRect{left, top, right, workArea.top()};
    if (areaBottom < bottom)
        return TEdgeRect{left, areaBottom, right, bottom};
    return std::nullopt;
}

// Only a panel on the left or top edge moves the smallest allowed window position, with a gap of
// 10. On a 1920x1080 screen, a left panel ending at 60 gives {0, 70} and a top one ending at 30
// gives {40, 0}.
TTaskbarOffsets ComputeTaskbarOffsets(const std::optional<TEdgeRect>& panel, int screenWidth, int screenHeight)
{
    if (!panel)
        return {};
    const int halfWidth = screenWidth / 2;
    const int halfHeight = screenHeight / 2;
    if (panel->Left < halfWidth && panel->Top < halfHeight && panel->Right < halfWidth)
        return TTaskbarOffsets{0, panel->Right + 10};
    // A panel on the right edge also starts in the upper half, so it must be ruled out before the
    // test for a top panel.
    if (panel->Left > halfWidth && panel->Top < halfHeight)
        return {};
    if (panel->Top < halfHeight)
        return TTaskbarOffsets{panel->Bottom + 10, 0};
    return {};
}

TTaskbarOffsets CurrentTaskbarOffsets(const TPrefEnvironment& environment)
{
    const auto screen = environment.ScreenMetrics();
    if (!screen)
        return {};
    const QRect rect = screen->ScreenRect();
    return ComputeTaskbarOffsets(PanelRectFromWorkArea(rect, screen->WorkArea()), rect.width(), rect.height());
}

// ---- TPrefController ----

TPrefController::TPrefController(const QString& path, const TPrefEnvironment& environment,
    TRegistryStore* registry, TRecentCallSettings* recentCall)
    : environment_(environment)
    , fileName_(path)
    , parser_(std::make_unique<TXMLTagParser>())
    , recentCall_(recentCall)
    , registry_(registry)
{
    if (!path.isEmpty())
        parser_->ParseFile(path);
    root_ = parser_->PopTag();
    // Only the first top-level element is the preferences; any others are dropped.
    parser_->Clear();
    // From here on root_ is never null, and the other methods use it without a test. With no
    // element parsed, the preferences start out as an empty tree.
    if (root_)
        root_->SetParent(nullptr);
    else
        root_ = std::make_unique<TXMLTag>(u"Rilo"_s);
    offsets_ = CurrentTaskbarOffsets(environment_);

    // A relative path would mean nothing to a program with another working directory.
    const QString absolute = QDir::current().absoluteFilePath(path);
    try {
        TRegistryStore defaultStore;
        TRegistryStore& store = registry_ ? *registry_ : defaultStore;
        store.WriteString(TRegistryRoot::CurrentUser, kPrefsKey, u"prefs_file"_s, absolute);
    } catch (const ERegistryError& error) {
        // The value only tells other programs where the file is; the client runs without it.
        qWarning("cannot record the preferences file in the registry: %s", error.what());
    }
}

TPrefController::~TPrefController() = default;

// Throws EPrefWriteError when the passwords cannot be protected or the file cannot be written.
// Changes already made to the tree stay in memory either way.
void TPrefController::Save()
{
    if (updating_ || fileName_.isEmpty())
        return;
    try {
        // Must come before the tree is turned into bytes. A failure here leaves the file on disk
        // untouched.
        ProtectStoredPasswords();
    } catch (const EProtectedDataError& error) {
        throw EPrefWriteError("cannot write the preferences file " + fileName_.toStdString() + ": "
            + error.what());
    }
    // QSaveFile writes to a temporary file and replaces the real one on commit, so a failed write
    // keeps the previous preferences.
    QSaveFile file(fileName_);
    const QByteArray bytes = XmlFileBytes(*root_);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EPrefWriteError("cannot write the preferences file " + fileName_.toStdString() + ": "
            + file.errorString().toStdString());
}

// A file from an older client may hold passwords in the clear; none is written back so.
void TPrefController::ProtectStoredPasswords()
{
    if (TXMLTag* proxy = root_->FirstChild(kHttpProxyPassword)) {
        const QString text = proxy->Text();
        // Text that is already protected is skipped; encoding it again on each save would make it
        // undecodable.
        if (!text.isEmpty() && !IsProtectedPassword(text)) {
            proxy->ClearText();
            proxy->AddText(EncodeStoredPassword(text));
        }
    }
    for (TXMLTag* profile : root_->ChildTagsNamed(u"profile"_s))
        ProtectProfilePasswords(*profile);
}

// An element that exists but is empty yields an empty string; the default applies only when there
// is no element. The key must already be trimmed.
QString TPrefController::RawValue(const QString& trimmedKey) const
{
    if (const TXMLTag* tag = root_->FirstChild(trimmedKey))
        return tag->Text();
    return environment_.GetDefaultPref(trimmedKey);
}

QString TPrefController::GetString(const QString& key) const
{
    const QString trimmed = Trim(key);
    const QString value = RawValue(trimmed);
    // A default from the environment goes through the same decoding as a stored value.
    if (trimmed == kHttpProxyPassword)
        return DecodeStoredPassword(value, false);
    return value;
}

int TPrefController::GetInt(const QString& key) const
{
    return StrToIntOrZero(GetString(key));
}

bool TPrefController::GetBool(const QString& key) const
{
    return ParseBool(GetString(key));
}

void TPrefController::GetStringList(const QString& key, QStringList& list) const
{
    const QString trimmed = Trim(key);
    const TXMLTag* tag = root_->FirstChild(trimmed);
    // Only a missing element brings in the defaults. One without entries is a list saved as empty
    // and clears the caller's list.
    if (!tag) {
        environment_.GetDefaultStringList(trimmed, list);
        return;
    }
    list.clear();
    for (TXMLTag* item : tag->ChildTagsNamed(u"s"_s))
        list.append(item->Text());
}

// Stores the value as given, so the caller has to trim the key and encode a password first, as
// SetString does.
void TPrefController::SetRawString(const QString& key, const QString& value)
{
    if (TXMLTag* tag = root_->FirstChild(key)) {
        tag->ClearText();
        tag->AddText(value);
    } else {
        root_->AddChildWithText(key, value);
    }
    Save();
}

void TPrefController::SetString(const QString& key, const QString& value)
{
    const QString trimmed = Trim(key);
    SetRawString(trimmed, trimmed == kHttpProxyPassword ? EncodeStoredPassword(value) : value);
}

void TPrefController::SetInt(const QString& key, int value)
{
    SetString(key, QString::number(value));
}

void TPrefController::SetBool(const QString& key, bool value)
{
    SetString(key, BoolToText(value));
}

// Replaces the whole list and drops empty items: "a", "", "b" is stored as two entries. An empty
// list still leaves its element behind, so GetStringList reads it as empty and not as the default.
void TPrefController::SetStringList(const QString& key, const QStringList& list)
{
    const QString trimmed = Trim(key);
    TXMLTag* tag = root_->FirstChild(trimmed);
    if (tag)
        tag->ClearChildTags();
    else
        tag = root_->AddChild(trimmed);
    for (const QString& item : list) {
        if (!item.isEmpty())
            tag->AddChildWithText(u"s"_s, item);
    }
    Save();
}

// This is a flag and not a depth count: the first EndUpdate ends the batch, however many times
// BeginUpdate was called.
void TPrefController::BeginUpdate()
{
    updating_ = true;
}

void TPrefController::EndUpdate()
{
    // The flag has to be cleared first, or Save would return without writing.
    updating_ = false;
    Save();
}

TXMLTag* TPrefController::FindPresenceTag(const QString& name) const
{
    // Names are compared exactly, and the first match in document order wins.
    for (TXMLTag* tag : root_->ChildTagsNamed(u"presence"_s)) {
        if (tag->GetAttr(u"name"_s) == name)
            return tag;
    }
    return nullptr;
}

// The caller gets parsed copies; changing them does not touch the stored elements.
std::vector<std::unique_ptr<TJabberCustomPres>> TPrefController::GetCustomPresences() const
{
    std::vector<std::unique_ptr<TJabberCustomPres>> list;
    for (TXMLTag* tag : root_->ChildTagsNamed(u"presence"_s)) {
        auto presence = std::make_unique<TJabberCustomPres>();
        presence->Parse(*tag);
        list.push_back(std::move(presence));
    }
    return list;
}

std::unique_ptr<TJabberCustomPres> TPrefController::GetCustomPresenceByName(const QString& name) const
{
    const TXMLTag* tag = FindPresenceTag(name);
    if (!tag)
        return nullptr;
    auto presence = std::make_unique<TJabberCustomPres>();
    presence->Parse(*tag);
    return presence;
}

std::unique_ptr<TJabberCustomPres> TPrefController::GetCustomPresence(int index) const
{
    const TXMLTag* tag = root_->ChildTagsNamed(u"presence"_s).GetTag(index);
    return tag ? GetCustomPresenceByName(tag->GetAttr(u"name"_s)) : nullptr;
}

void TPrefController::SavePosition(const TPrefForm& form)
{
    SavePositionAs(form, SafeFileName(form.ClassName()));
}

// Reuses the window's element when there is one, so a form keeps one entry per key. RestoreAt adds
// the same "Rilo_" prefix, so both take the key without it.
void TPrefController::SavePositionAs(const TPrefForm& form, const QString& key)
{
    const QString name = u"Rilo_"_s + key;
    TXMLTag* positions = root_->FirstChild(u"positions"_s);
    if (!positions)
        positions = root_->AddChild(u"positions"_s);
    TXMLTag* window = positions->FirstChild(name);
    if (!window)
        window = positions->AddChild(name);
    const QRect bounds = form.Bounds();
    window->SetAttr(u"top"_s, QString::number(bounds.top()));
    window->SetAttr(u"left"_s, QString::number(bounds.left()));
    // A form with a dialog border keeps its own size, so only its corner is stored; RestoreAt
    // ignores sizes for such forms as well.
    if (!form.HasDialogBorder()) {
        window->SetAttr(u"width"_s, QString::number(bounds.width()));
        window->SetAttr(u"height"_s, QString::number(bounds.height()));
        window->SetAttr(u"clientwidth"_s, QString::number(form.ClientWidth()));
        window->SetAttr(u"clientheight"_s, QString::number(form.ClientHeight()));
    }
    Save();
}

bool TPrefController::RestorePosition(TPrefForm& form) const
{
    // Without a saved entry the form's current bounds still go through the screen limits, and the
    // result is true.
    return RestoreAt(form, SafeFileName(form.ClassName()), true);
}

bool TPrefController::RestorePositionAs(TPrefForm& form, const QString& key) const
{
    // Without a saved entry the form is left alone and the result is false, so the caller can
    // place it.
    return RestoreAt(form, key, false);
}

bool TPrefController::RestoreAt(TPrefForm& form, const QString& key, bool keepCurrentWhenAbsent) const
{
    const QRect current = form.Bounds();
    int top = current.top();
    int left = current.left();
    int width = current.width();
    int height = current.height();
    int clientWidth = form.ClientWidth();
    int clientHeight = form.ClientHeight();

    const TXMLTag* tag = root_->SelectFirstByPath(u"/Rilo/positions/Rilo_"_s + key);
    if (tag) {
        top = AttrInt(*tag, u"top"_s);
        left = AttrInt(*tag, u"left"_s);
        width = AttrInt(*tag, u"width"_s);
        height = AttrInt(*tag, u"height"_s);
        clientWidth = AttrInt(*tag, u"clientwidth"_s);
        clientHeight = AttrInt(*tag, u"clientheight"_s);
    } else if (!keepCurrentWhenAbsent) {
        return false;
    }

    // With a top panel that gave a MinTop of 40, a window saved at top 0 comes back at 40.
    top = std::max(top, offsets_.MinTop);
    left = std::max(left, offsets_.MinLeft);

    // Without a screen there is nothing to keep the window within.
    const auto screen = environment_.ScreenMetrics();
    const QRect screenRect = screen ? screen->ScreenRect() : QRect();
    if (screenRect.isValid()) {
        const int screenHeight = screenRect.height();
        const int screenWidth = screenRect.width();
        // On a screen 1080 high, a window 400 high saved at top 900 is moved up to 680.
        if (top + height > screenHeight)
            top = screenHeight - height;
        if (left + width > screenWidth)
            left = screenWidth - width;
        // A height within 50 of the screen's counts as filling it. On a screen 1080 high, a saved
        // 1040 becomes 980 for RestorePosition and the form's current height for
        // RestorePositionAs. The width follows the same rule.
        if (height >= screenHeight - 50)
            height = keepCurrentWhenAbsent ? screenHeight - 100 : current.height();
        if (width >= screenWidth - 50)
            width = keepCurrentWhenAbsent ? screenWidth - 100 : current.width();
    }

    if (form.HasDialogBorder()) {
        width = current.width();
        height = current.height();
    }
    form.SetBounds(left, top, width, height);
    // The client size is used only if it is positive and smaller than the outer size in both
    // directions; otherwise the bounds just set stand.
    if (clientWidth > 0 && clientWidth < width && clientHeight > 0 && clientHeight < height) {
        form.SetClientHeight(clientHeight);
        form.SetClientWidth(clientWidth);
    }
    return true;
}

// Fills in the proxy fields of the client from the desktop's settings (approach 0) or from the
// preferences (approach 2). With any other approach, or when no proxy is found, the fields keep
// what the caller put there.
void TPrefController::SetupHttpProxy(TProxyConnectionInfo& client) const
{
    switch (GetInt(u"http_proxy_approach"_s)) {
    case 0: {
        const TRegistryStore defaultStore;
        const TRegistryStore& store = registry_ ? *registry_ : defaultStore;
        const auto enabled = store.ReadInteger(TRegistryRoot::CurrentUser, kInternetSettingsKey, u"ProxyEnable"_s);
        if (enabled) {
            // A proxy switched off in the settings is a definite answer, so the environment
            // variable is not consulted.
            if (*enabled == 0)
                return;
            const auto server = store.ReadString(TRegistryRoot::CurrentUser, kInternetSettingsKey, u"ProxyServer"_s);
            // A missing or unusable server entry leaves the client unchanged, and here too the
            // environment is not tried.
            if (const auto proxy = server ? ParseProxyServer(*server) : std::nullopt) {
                client.ProxyServer = proxy->first;
                client.ProxyPort = proxy->second;
            }
            return;
        }
        // No such setting on this desktop: the session's proxy variable stands for it.
        if (const auto url = EnvironmentProxy()) {
            client.ProxyServer = url->host();
            client.ProxyPort = url->port(80);
            // The credentials are taken together and only with a user name; a password alone is
            // ignored.
            if (!url->userName().isEmpty()) {
                client.ProxyUsername = url->userName();
                client.ProxyPassword = url->password();
            }
        }
        return;
    }
    case 2:
        client.ProxyServer = GetString(u"http_proxy_host"_s);
        client.ProxyPort = GetInt(u"http_proxy_port"_s);
        if (GetBool(u"http_proxy_auth"_s)) {
            client.ProxyUsername = GetString(u"http_proxy_user"_s);
            client.ProxyPassword = GetString(kHttpProxyPassword);
        }
        return;
    default:
        return;
    }
}

// Only fires the event: the request is up to whoever listens for it, and without a session nothing
// happens.
void TPrefController::FetchServerPrefs()
{
    if (session_)
        session_->FireEvent(EventSessionServerPrefs, nullptr);
}

TJabberProfile* TPrefController::AddProfile(const QString& name)
{
    auto profile = std::make_unique<TJabberProfile>(name, environment_, recentCall_);
    // The pointer is taken before ownership moves into the list. It is good until the profile is
    // removed or LoadProfiles runs, and the profile is not in the file until SaveProfiles.
    TJabberProfile* added = profile.get();
    profiles_.Add(name, std::move(profile));
    return added;
}

void TPrefController::RemoveProfile(TJabberProfile* profile)
{
    for (int i = 0; i < profiles_.Count(); ++i) {
        // Matches by address, not by name, so a second profile of the same name stays. After
        // Delete the caller's pointer must not be used again.
        if (profiles_.Objects(i) == profile) {
            profiles_.Delete(i);
            return;
        }
    }
}

void TPrefController::LoadProfiles()
{
    // Frees the profiles loaded before, so pointers to them from AddProfile end here, and profiles
    // not yet saved are lost.
    profiles_.Clear();
    for (TXMLTag* tag : root_->ChildTagsNamed(u"profile"_s)) {
        auto profile = std::make_unique<TJabberProfile>(QString(), environment_, recentCall_);
        profile->Parse(*tag);
        // The name is copied out because the same call to Add moves the profile away.
        const QString name = profile->Name;
        profiles_.Add(name, std::move(profile));
    }
}

void TPrefController::SaveProfiles()
{
    // The new elements are made first, so that a password that cannot be protected leaves
    // the tree as it was.
    std::vector<std::unique_ptr<TXMLTag>> elements;
    for (int i = 0; i < profiles_.Count(); ++i) {
        const TJabberProfile* profile = profiles_.Objects(i);
        // Temporary profiles stay in the list but are not written to the tree.
        if (!profile || profile->Temporary)
            continue;
        auto element = std::make_unique<TXMLTag>(u"profile"_s);
        profile->Save(*element);
        elements.push_back(std::move(element));
    }
    // Runs backwards because deleting a node shifts those after it, which have already been
    // visited.
    for (int i = root_->Nodes().Count() - 1; i >= 0; --i) {
        const TXMLNode* node = root_->Nodes().Node(i);
        if (node->IsTag() && node->GetName() == "profile"_L1)
            root_->DeleteNode(i);
    }
    // The new elements go to the end of the root, in list order, which is the order LoadProfiles
    // reads them back in.
    for (auto& element : elements) {
        element->SetParent(root_.get());
        root_->AddNode(std::move(element));
    }
    Save();
}

} // namespace rilo
