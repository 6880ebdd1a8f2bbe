#pragma once

#include <QString>

#include <memory>

namespace rilo {

// The web addresses and the IMS host of one account group.
struct TConfig_IMS_WEB {
    QString Code;
    QString ImsHost;
    QString WelcomeUrl;
    QString AccountUrl;
    QString TelbookUrl;
    QString CardUrl;
    QString RegisterUrl;
    QString RegisterEndPath;
    QString OrderUrl;
};

// The public web addresses of the service.
struct TPublicConfig {
    QString WelcomeUrl;
    QString RegisterUrl;
    QString RegisterEndPath;
    QString HelpUrl;
    QString Reserved;
};

// The account group of an account id: the number that the decimal digits at positions 2, 4 and
// 6 (counting from 1) form, "001" giving 1. 0 when the id is shorter than six characters or
// any of the three is not a decimal digit.
int AccountCodeOf(const QString& accountId);

// The client's binding of the configuration library "Rilo/Dlls/RiloConfig.so" under the program
// folder, with the addresses it keeps. The program creates one at start-up; everything runs on
// the GUI thread.
class TConfigBinding {
public:
    // programFolder: the folder the library is looked for under (GetAppPath in the program).
    explicit TConfigBinding(const QString& programFolder);
    ~TConfigBinding();
    TConfigBinding(const TConfigBinding&) = delete;
    TConfigBinding& operator=(const TConfigBinding&) = delete;

    // The absolute file name the library is loaded from; empty when the program folder is not
    // an absolute path (the library is then never loaded).
    QString LibraryFileName() const;
    // Looks for the library under another program folder from now on; a loaded one is freed.
    void SetProgramFolder(const QString& programFolder);

    // Loads the library and binds its exports: false when the file cannot be loaded or one of
    // GetConfig, GetIMS, GetProxy and GetPublicConfig is missing (GetSipTunnalServer may be).
    // On success the public addresses are fetched into PublicConfig.
    bool LoadConfigLibrary();
    // Unloads the library if it was loaded; the lookups then give empty results.
    void FreeConfigLibrary();
    bool IsLoaded() const;

    // Copies the library's public addresses into PublicConfig.
    void FetchPublicConfig();
    // The record of the account's group: Code "0" when the id names no known group (the other
    // fields then stay as they were), else Code is the account id itself.
    void GetAccountConfig(const QString& accountId, TConfig_IMS_WEB& record) const;
    // The IMS host of the account's group; empty when there is none.
    void ReadImsServer(const QString& accountId, QString& host) const;
    // The SIP tunnel host; empty when the library lacks that export.
    void ReadSipTunnalServer(QString& host) const;

    // Public addresses, kept from start-up.
    TPublicConfig PublicConfig;
    // The own account's record, kept from the last roster fetch.
    TConfig_IMS_WEB AccountConfig;

private:
    struct TEntryPoints;

    QString m_programFolder;
    void* m_handle = nullptr;
    std::unique_ptr<TEntryPoints> m_entries;
};

} // namespace rilo
