/*
 * Loads the configuration library at run time, looks up its exports by name and turns the UTF-16
 * strings it hands out into QString values. A successful LoadConfigLibrary fills the table of
 * entry points, and the lookups test that table before each call, so with nothing bound they give
 * empty results or Code "0". Account lookups first reduce the account id to a group number and
 * skip the library when it is 0. Strings change owner at the boundary through NewWide and
 * TakeWide, so both sides must share one malloc and free.
 */
#include "core/config_binding.h"

#include "config/rilo_config_api.h"

#include <QDir>
#include <QFile>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace rilo {

struct TConfigBinding::TEntryPoints {
    TGetConfigProc GetConfig = nullptr;
    TGetIMSProc GetIMS = nullptr;
    TGetProxyProc GetProxy = nullptr;
    TGetSipTunnalServerProc GetSipTunnalServer = nullptr;
    TGetPublicConfigProc GetPublicConfig = nullptr;
};

namespace {

// A malloc'd wide copy for the library, null for the empty text.
char16_t* NewWide(const QString& text)
{
    if (text.isEmpty())
        return nullptr;
    // The extra unit is the terminating zero, which utf16() supplies: a text of 3 units takes (3 +
    // 1) * 2 = 8 bytes.
    const size_t bytes = (static_cast<size_t>(text.size()) + 1) * sizeof(char16_t);
    auto* copy = static_cast<char16_t*>(std::malloc(bytes));
    if (copy != nullptr)
        std::memcpy(copy, text.utf16(), bytes);
    return copy;
}

// Takes over a wide string the library handed out: its text, and the memory freed.
QString TakeWide(char16_t*& value)
{
    QString text = value != nullptr ? QString::fromUtf16(value) : QString();
    std::free(value);
    // Cleared so that the caller's pointer cannot be freed a second time.
    value = nullptr;
    return text;
}

template <typename T>
T Bind(void* handle, const char* name)
{
    // A missing export gives null. The cast checks nothing, so the type and the name at each use
    // have to be kept in step by hand.
    return reinterpret_cast<T>(dlsym(handle, name));
}

} // namespace

int AccountCodeOf(const QString& accountId)
{
    if (accountId.size() < 6)
        return 0;
    int code = 0;
    // Counted from 0 here: "a0b1c2" yields 0, 1, 2 and so 12. Digits "000" give 0 as well, which
    // the callers treat as no group.
    for (const qsizetype position : {1, 3, 5}) {
        const char16_t c = accountId.at(position).unicode();
        if (c < u'0' || c > u'9')
            return 0;
        code = code * 10 + (c - u'0');
    }
    return code;
}

TConfigBinding::TConfigBinding(const QString& programFolder)
    : m_programFolder(programFolder), m_entries(std::make_unique<TEntryPoints>())
{
}

TConfigBinding::~TConfigBinding()
{
    FreeConfigLibrary();
}

QString TConfigBinding::LibraryFileName() const
{
    // Always absolute: a relative name would load whatever lies in the current folder.
    if (!QDir::isAbsolutePath(m_programFolder))
        return QString();
    return QDir::cleanPath(m_programFolder + u'/' + QString::fromLatin1(RILO_CONFIG_LIBRARY_PATH));
}

void TConfigBinding::SetProgramFolder(const QString& programFolder)
{
    // Nothing is loaded from the new folder until LoadConfigLibrary is called; PublicConfig keeps
    // its addresses meanwhile.
    FreeConfigLibrary();
    m_programFolder = programFolder;
}

bool TConfigBinding::LoadConfigLibrary()
{
    FreeConfigLibrary();

    const QString fileName = LibraryFileName();
    if (fileName.isEmpty())
        return false;
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
    // library's symbols from serving libraries loaded afterwards.
    m_handle = dlopen(QFile::encodeName(fileName).constData(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr)
        return false;

    // The library stays loaded when an export is missing; FreeConfigLibrary unloads it.
    TEntryPoints entries;
    // Gathered in a local table and stored only once the required exports are there, so after a
    // failure IsLoaded is false although the handle is still open.
    entries.GetConfig = Bind<TGetConfigProc>(m_handle, "GetConfig");
    entries.GetIMS = Bind<TGetIMSProc>(m_handle, "GetIMS");
    entries.GetProxy = Bind<TGetProxyProc>(m_handle, "GetProxy");
    entries.GetSipTunnalServer = Bind<TGetSipTunnalServerProc>(m_handle, "GetSipTunnalServer");
    entries.GetPublicConfig = Bind<TGetPublicConfigProc>(m_handle, "GetPublicConfig");
    if (entries.GetConfig == nullptr || entries.GetIMS == nullptr || entries.GetProxy == nullptr
        || entries.GetPublicConfig == nullptr)
        return false;

    *m_entries = entries;
    FetchPublicConfig();
    return true;
}

// The table is emptied before dlclose, because its pointers lead into the library's code.
void TConfigBinding::FreeConfigLibrary()
{
    *m_entries = TEntryPoints();
    if (m_handle != nullptr) {
        dlclose(m_handle);
        m_handle = nullptr;
    }
}

bool TConfigBinding::IsLoaded() const
{
    return m_entries->GetConfig != nullptr;
}

void TConfigBinding::FetchPublicConfig()
{
    if (m_entries->GetPublicConfig == nullptr)
        return;
    ::TPublicConfig record{};
    // The record starts zeroed: a field the library leaves alone comes back as empty text.
    m_entries->GetPublicConfig(&record);
    TPublicConfig fetched;
    fetched.WelcomeUrl = TakeWide(record.WelcomeUrl);
    fetched.RegisterUrl = TakeWide(record.RegisterUrl);
    fetched.RegisterEndPath = TakeWide(record.RegisterEndPath);
    fetched.HelpUrl = TakeWide(record.HelpUrl);
    fetched.Reserved = TakeWide(record.Reserved);
    PublicConfig = fetched;
}

void TConfigBinding::GetAccountConfig(const QString& accountId, TConfig_IMS_WEB& record) const
{
    record.Code = u"0"_s;
    const int code = AccountCodeOf(accountId);
    if (code > 0 && m_entries->GetConfig != nullptr) {
        // The library gets the caller's record as it stands and overwrites it.
        ::TConfig_IMS_WEB wide{NewWide(record.Code), NewWide(record.ImsHost), NewWide(record.WelcomeUrl),
            NewWide(record.AccountUrl), NewWide(record.TelbookUrl), NewWide(record.CardUrl),
            NewWide(record.RegisterUrl), NewWide(record.RegisterEndPath), NewWide(record.OrderUrl)};
        // Whatever pointers stand in the record after the call are taken over and freed below,
        // whether the library replaced them or not.
        m_entries->GetConfig(&wide, code);
        record.Code = TakeWide(wide.Code);
        record.ImsHost = TakeWide(wide.ImsHost);
        record.WelcomeUrl = TakeWide(wide.WelcomeUrl);
        record.AccountUrl = TakeWide(wide.AccountUrl);
        record.TelbookUrl = TakeWide(wide.TelbookUrl);
        record.CardUrl = TakeWide(wide.CardUrl);
        record.RegisterUrl = TakeWide(wide.RegisterUrl);
        record.RegisterEndPath = TakeWide(wide.RegisterEndPath);
        record.OrderUrl = TakeWide(wide.OrderUrl);
    }
    // The library's own code only tells found from not found: anything but "0" is replaced by the
    // account id.
    if (record.Code != u"0"_s)
        record.Code = accountId;
}

void TConfigBinding::ReadImsServer(const QString& accountId, QString& host) const
{
    // Cleared first, so that an early return leaves no host of an earlier account.
    host.clear();
    const int code = AccountCodeOf(accountId);
    if (code <= 0 || m_entries->GetIMS == nullptr)
        return;
    char16_t* wide = nullptr;
    m_entries->GetIMS(&wide, code);
    host = TakeWide(wide);
}

void TConfigBinding::ReadSipTunnalServer(QString& host) const
{
    host.clear();
    if (m_entries->GetSipTunnalServer == nullptr)
        return;
    char16_t* wide = nullptr;
    m_entries->GetSipTunnalServer(&wide);
    host = TakeWide(wide);
}

} // namespace rilo
