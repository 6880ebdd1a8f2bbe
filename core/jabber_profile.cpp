/*
 * Holds a login profile: its defaults, its form in the preferences XML and the way its passwords
 * are stored. A new profile starts from the environment's defaults; Parse then replaces the values
 * from an element, and Save writes them back under the same child names. Passwords are plain in
 * memory and pass through EncodeStoredPassword and DecodeStoredPassword at the XML border, while
 * ProtectProfilePasswords converts an element in place without building a profile. Recent-call
 * settings are also copied to a shared object whenever defaults are loaded or an element is
 * parsed.
 */
#include "core/jabber_profile.h"

#include "core/pref_controller_defaults.h"
#include "core/xml_tag.h"
#include "core/xml_utils.h"
#include "platform/protected_data.h"
#include "platform/system_text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The server a profile falls back to when its element names none.
const QString kDefaultServer = u"127.0.0.1"_s;
const QString kDefaultResource = u"Vexa"_s;
// Used by Parse when the element has no name or an empty one.
const QString kUntitledProfile = u"Untitled Profile"_s;

// These numbers stand in when Parse finds no readable number; LoadDefaults takes its values from
// the environment instead.
constexpr int kDefaultPort = 5522;
constexpr int kDefaultPoll = 10;
constexpr int kDefaultNumPollKeys = 256;

// Looks at the characters only, not at length or padding, so an ordinary password such as
// "secret1" passes too. Callers therefore go on to ask ProtectedFormOf. Empty text also passes,
// which is why they rule it out first.
bool IsBase64Text(const QString& text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
            || u == u'+' || u == u'/' || u == u'=';
        if (!ok)
            return false;
    }
    return true;
}

// The fallback covers missing and unreadable text only. A port of "0" is read as 0 and kept, and
// IsValid then refuses the profile.
int IntOr(const QString& text, int fallback)
{
    int value = 0;
    return TryStrToInt(text, value) ? value : fallback;
}

// The profile defaults of one environment.
class TProfileDefaults {
public:
    // Keeps a reference, so the environment has to outlive this object; LoadDefaults uses it as a
    // local only.
    explicit TProfileDefaults(const TPrefEnvironment& environment)
        : environment_(environment)
    {
    }
    QString Text(const char* key) const { return environment_.GetDefaultPref(QString::fromLatin1(key)); }
    int Int(const char* key) const { return StrToIntOrZero(Text(key)); }
    bool Bool(const char* key) const { return ParseBool(Text(key)); }

private:
    const TPrefEnvironment& environment_;
};

// Group names sort as the system sorts them: without regard to ASCII case, then by their
// code-page bytes (which puts the common Chinese characters in pinyin order).
bool GroupLess(const QString& a, const QString& b)
{
    return WideToAnsi(a.toLower()) < WideToAnsi(b.toLower());
}

// Appends to what is already there, so callers clear the list first. A missing element adds
// nothing.
void ParseList(const TXMLTag* list, QStringList& out)
{
    if (!list)
        return;
    for (TXMLTag* item : list->ChildTagsNamed(u"s"_s))
        out.append(item->Text());
}

void SaveList(TXMLTag& tag, const QString& name, const QStringList& entries)
{
    TXMLTag* list = tag.FirstChild(name);
    if (!list)
        list = tag.AddChild(name);
    // Emptied before writing, so entries from an earlier save are not doubled.
    list->ClearChildTags();
    for (const QString& entry : entries) {
        if (!entry.isEmpty())
            list->AddChildWithText(u"s"_s, entry);
    }
}

} // namespace

// The text goes to UTF-8, is protected by the platform and then turned into base64, which fits
// into XML. An empty password stays empty, so a reader can still tell that there is none.
QString EncodeStoredPassword(const QString& password)
{
    if (password.isEmpty())
        return QString();
    return QString::fromLatin1(EncodeBase64Ansi(ProtectData(password.toUtf8())));
}

// Accepts protected passwords as well as older unprotected ones. base64Ansi matters only for the
// unprotected ones: true reads them as base64 text, false takes them as they stand.
QString DecodeStoredPassword(const QString& text, bool base64Ansi)
{
    if (text.isEmpty())
        return QString();
    if (IsBase64Text(text)) {
        const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
        switch (ProtectedFormOf(bytes)) {
        case TProtectedForm::Own: {
            const auto plain = UnprotectData(bytes);
            // If the system cannot unprotect the data, the password counts as missing.
            return plain ? QString::fromUtf8(*plain) : QString();
        }
        case TProtectedForm::Foreign:
            // Gives no password instead of passing the protected bytes on as if they were one.
            return QString();
        case TProtectedForm::None:
            // The text merely looked like base64, so it is handled below as an unprotected
            // password.
            break;
        }
    }
    return base64Ansi ? DecodeBase64Text(text) : text;
}

// Counts both protected forms, Own and Foreign, whether or not the password can be read here.
bool IsProtectedPassword(const QString& text)
{
    return !text.isEmpty() && IsBase64Text(text)
        && ProtectedFormOf(QByteArray::fromBase64(text.toLatin1())) != TProtectedForm::None;
}

// Can be run again on the same element: what it has converted is recognised as protected and left
// alone.
void ProtectProfilePasswords(TXMLTag& tag)
{
    if (TXMLTag* password = tag.FirstChild(u"password"_s)) {
        const QString text = password->Text();
        const bool encoded = password->GetAttr(u"encoded"_s) == "yes"_L1;
        // A protected password of the foreign form has to be skipped too. DecodeStoredPassword
        // returns empty text for it, and writing that back would wipe the stored password.
        if (!text.isEmpty() && !(encoded && IsProtectedPassword(text))) {
            // Trimmed as SetPassword does, so the stored text equals what a profile would hold.
            const QString plain = Trim(encoded ? DecodeStoredPassword(text, true) : text);
            password->ClearText();
            password->AddText(EncodeStoredPassword(plain));
            password->SetAttr(u"encoded"_s, u"yes"_s);
        }
    }
    // This element has no "encoded" mark, so the form of the text alone decides, and unprotected
    // text is taken as plain.
    if (TXMLTag* socks = tag.FirstChild(u"socks_password"_s)) {
        const QString text = socks->Text();
        if (!text.isEmpty() && !IsProtectedPassword(text)) {
            socks->ClearText();
            socks->AddText(EncodeStoredPassword(text));
        }
    }
}

TJabberProfile::TJabberProfile(
    const QString& name, const TPrefEnvironment& environment, TRecentCallSettings* recentCall)
    : Name(name)
    , environment_(environment)
    , recentCall_(recentCall)
{
    LoadDefaults();
}

TJabberProfile::TJabberProfile(const QString& name)
    : Name(name)
    , ownEnvironment_(std::make_unique<TPrefEnvironment>())
    , environment_(*ownEnvironment_)
{
    LoadDefaults();
}

void TJabberProfile::LoadDefaults()
{
    const TProfileDefaults defaults(environment_);
    Username = defaults.Text("brand_profile_username");
    // Goes through SetPassword so that a default password is trimmed like any other.
    SetPassword(defaults.Text("brand_profile_password"));
    Server = defaults.Text("brand_profile_server");
    Resource = defaults.Text("brand_profile_resource");
    Priority = defaults.Int("brand_profile_priority");
    SavePasswd = defaults.Bool("brand_profile_save_password");
    ConnectionType = TJabberConnectionType(defaults.Int("brand_profile_conn_type"));
    SaveInvisible = defaults.Bool("brand_profile_save_invisible");
    Host = defaults.Text("brand_profile_host");
    Port = defaults.Int("brand_profile_port");
    Ssl = defaults.Bool("brand_profile_ssl");
    SocksType = TJabberProxyType(defaults.Int("brand_profile_socks_type"));
    SocksAuth = defaults.Bool("brand_profile_socks_auth");
    SocksUsername = RestrictToAnsi(defaults.Text("brand_profile_socks_user"));
    SocksPassword = RestrictToAnsi(defaults.Text("brand_profile_socks_password"));
    Save_RecentCall = defaults.Bool("brand_profile_save_RecentCall");
    Path_RecentCall = RestrictToAnsi(defaults.Text("brand_profile_path_RecentCall"));
    Frist_RecentCall = defaults.Bool("brand_profile_save_FristRecentCall");
    Url = defaults.Text("brand_profile_http_url");
    Poll = defaults.Int("brand_profile_http_poll");
    NumPollKeys = defaults.Int("brand_profile_num_poll_keys");
    // Comes after the recent-call fields are set, because it copies their current values.
    PublishRecentCall();
}

void TJabberProfile::SetPassword(const QString& password)
{
    password_ = Trim(password);
}

// The password is required, so a profile saved without one is not valid after Parse until
// SetPassword supplies it.
bool TJabberProfile::IsValid() const
{
    return !Name.isEmpty() && !Username.isEmpty() && !Server.isEmpty() && !password_.isEmpty()
        && !Resource.isEmpty() && Port != 0;
}

// The shared settings hold the values of whichever profile published last. A profile made without
// them skips this.
void TJabberProfile::PublishRecentCall() const
{
    if (!recentCall_)
        return;
    recentCall_->SaveRecentCall = Save_RecentCall;
    recentCall_->PathRecentCall = Path_RecentCall;
}

// Reads into an existing object, so a missing child resets most fields to empty text or a fallback
// instead of keeping the old value.
void TJabberProfile::Parse(const TXMLTag& tag)
{
    Name = tag.GetAttr(u"name"_s);
    Username = tag.ChildText(u"username"_s);
    Server = tag.ChildText(u"server"_s);

    // Files from before the flags existed kept the password and the invisible choice.
    if (tag.HasChild(u"save_passwd"_s)) {
        SavePasswd = ParseBool(tag.ChildText(u"save_passwd"_s));
        SaveInvisible = ParseBool(tag.ChildText(u"save_invisible"_s));
        SaveCloseRoster = ParseBool(tag.ChildText(u"save_closeroster"_s));
    } else {
        // SaveCloseRoster is not touched here and keeps the value it had.
        SavePasswd = true;
        SaveInvisible = true;
    }

    QString password;
    if (const TXMLTag* child = tag.FirstChild(u"password"_s)) {
        password = child->Text();
        // Without the "encoded" mark the text is taken as the plain password.
        if (child->GetAttr(u"encoded"_s) == "yes"_L1)
            password = DecodeStoredPassword(password, true);
    }
    SetPassword(password);

    Resource = tag.ChildText(u"resource"_s);
    Priority = IntOr(tag.ChildText(u"priority"_s), 0);
    ConnectionType = TJabberConnectionType(IntOr(tag.ChildText(u"connection_type"_s), ConnectionSocket));
    Host = tag.ChildText(u"host"_s);

    Port = IntOr(tag.ChildText(u"port"_s), kDefaultPort);
    Ssl = ParseBool(tag.ChildText(u"ssl"_s));
    SocksType = TJabberProxyType(IntOr(tag.ChildText(u"socks_type"_s), ProxyNone));
    SocksHost = tag.ChildText(u"socks_host"_s);
    SocksPort = IntOr(tag.ChildText(u"socks_port"_s), 0);
    SocksAuth = ParseBool(tag.ChildText(u"socks_auth"_s));
    SocksUsername = RestrictToAnsi(tag.ChildText(u"socks_username"_s));
    // The false makes an unprotected value count as plain text, matching what
    // ProtectProfilePasswords assumes for this element.
    SocksPassword = RestrictToAnsi(DecodeStoredPassword(tag.ChildText(u"socks_password"_s), false));

    Save_RecentCall = ParseBool(tag.ChildText(u"Save_RecentCall"_s));
    Path_RecentCall = RestrictToAnsi(tag.ChildText(u"Path_RecentCall"_s));
    PublishRecentCall();
    Frist_RecentCall = ParseBool(tag.ChildText(u"Frist_RecentCall"_s));
    Url = tag.ChildText(u"url"_s);
    Poll = IntOr(tag.ChildText(u"poll"_s), kDefaultPoll);
    NumPollKeys = IntOr(tag.ChildText(u"num_poll_keys"_s), kDefaultNumPollKeys);

    ParseGroups(tag);
    ParseBlockers(tag);

    // Filled in after reading, so a parsed profile always has a name, server and resource. What
    // can still make IsValid fail is the user name, the password or a port of 0.
    if (Name.isEmpty())
        Name = kUntitledProfile;
    if (Server.isEmpty())
        Server = kDefaultServer;
    if (Resource.isEmpty())
        Resource = kDefaultResource;

    ShowAlias = ParseBool(tag.ChildText(u"show_alias"_s));
}

void TJabberProfile::Save(TXMLTag& tag) const
{
    // A temporary profile leaves the element exactly as it was, old children included.
    if (Temporary)
        return;
    // Needed because the calls below only append; without it a second save would write each child
    // twice.
    tag.ClearChildTags();
    tag.SetAttr(u"name"_s, Name);
    tag.AddChildWithText(u"username"_s, Username);
    tag.AddChildWithText(u"server"_s, Server);
    tag.AddChildWithText(u"save_passwd"_s, BoolToText(SavePasswd));
    tag.AddChildWithText(u"save_invisible"_s, BoolToText(SaveInvisible));
    tag.AddChildWithText(u"save_closeroster"_s, BoolToText(SaveCloseRoster));
    // A password the user did not ask to keep stays in memory only.
    TXMLTag* password = tag.AddChildWithText(u"password"_s,
        SavePasswd ? EncodeStoredPassword(password_) : QString());
    // Set for an empty password too; Parse then decodes empty text to empty text.
    password->SetAttr(u"encoded"_s, u"yes"_s);
    tag.AddChildWithText(u"resource"_s, Resource);
    tag.AddChildWithText(u"priority"_s, QString::number(Priority));
    tag.AddChildWithText(u"connection_type"_s, QString::number(int(ConnectionType)));
    tag.AddChildWithText(u"host"_s, Host);
    tag.AddChildWithText(u"port"_s, QString::number(Port));
    tag.AddChildWithText(u"ssl"_s, BoolToText(Ssl));
    tag.AddChildWithText(u"socks_type"_s, QString::number(int(SocksType)));
    tag.AddChildWithText(u"socks_host"_s, SocksHost);
    tag.AddChildWithText(u"socks_port"_s, QString::number(SocksPort));
    tag.AddChildWithText(u"socks_auth"_s, BoolToText(SocksAuth));
    tag.AddChildWithText(u"socks_username"_s, SocksUsername);
    tag.AddChildWithText(u"socks_password"_s, EncodeStoredPassword(SocksPassword));
    tag.AddChildWithText(u"Save_RecentCall"_s, BoolToText(Save_RecentCall));
    tag.AddChildWithText(u"Path_RecentCall"_s, Path_RecentCall);
    tag.AddChildWithText(u"Frist_RecentCall"_s, BoolToText(Frist_RecentCall));
    tag.AddChildWithText(u"url"_s, Url);
    tag.AddChildWithText(u"poll"_s, QString::number(Poll));
    tag.AddChildWithText(u"num_poll_keys"_s, QString::number(NumPollKeys));
    SaveGroups(tag);
    SaveBlockers(tag);
    tag.AddChildWithText(u"show_alias"_s, BoolToText(ShowAlias));
}

// Keeps the localised catch-all group last, whatever its place in the file, and adds it when the
// file lacks it. If that group is "Others", then "work", "Others", "Friends" sorts to "Friends",
// "Others", "work" and ends as "Friends", "work", "Others".
void TJabberProfile::ParseGroups(const TXMLTag& tag)
{
    Groups.clear();
    const QString others = environment_.LangStr("RiloMain", "007_msg");
    const TXMLTag* list = tag.FirstChild(u"groups"_s);
    if (!list) {
        Groups.append(others);
        return;
    }
    ParseList(list, Groups);
    // A stable sort keeps names that differ only in case in their file order.
    std::stable_sort(Groups.begin(), Groups.end(), GroupLess);
    Groups.removeOne(others);
    Groups.append(others);
}

void TJabberProfile::SaveGroups(TXMLTag& tag) const
{
    SaveList(tag, u"groups"_s, Groups);
}

void TJabberProfile::ParseBlockers(const TXMLTag& tag)
{
    // Cleared first because ParseList appends; unlike the groups, the blockers keep their file
    // order.
    Blockers.clear();
    ParseList(tag.FirstChild(u"blockers"_s), Blockers);
}

void TJabberProfile::SaveBlockers(TXMLTag& tag) const
{
    SaveList(tag, u"blockers"_s, Blockers);
}

} // namespace rilo
