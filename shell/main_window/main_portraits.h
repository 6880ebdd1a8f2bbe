#pragma once

// Portraits by id: the main window asks a contact (or the own account) for the name of its
// portrait and, for a custom portrait, for the picture itself, and keeps the portrait files of
// the contact side up to date.

#include <QByteArray>
#include <QString>

#include <memory>

namespace rilo {

class TJabberSession;
class TXMLTag;

// What the portraits call in the contact subsystem (its portrait manager and files).
class TPortraitServices {
public:
    virtual ~TPortraitServices() = default;
    virtual bool HasPortraitManager() = 0;
    // The file names (without folder) of the own and a contact's portrait.
    virtual QString GetOwnPortraitFile() = 0;
    // false when the name was not recorded.
    virtual bool SetOwnPortraitFile(const QString& name, bool custom) = 0;
    virtual QString GetContactPortraitFile(const QString& ownBareJid, const QString& contact) = 0;
    virtual bool SetContactPortraitFile(const QString& contact, const QString& name, bool custom) = 0;
    // Whether the name is the own portrait's file or one of the own custom pictures.
    virtual bool IsOwnPortraitFile(const QString& name) = 0;
    // Whether a contact other than this one has the name recorded as its portrait, or another
    // account of the computer has it recorded (for itself or a contact of its own).
    virtual bool IsOtherContactsPortraitFile(const QString& contact, const QString& name) = 0;
    // Shows the file (of the built-in faces or the custom portraits) everywhere.
    virtual void RefreshOwnImages(const QString& name, bool custom) = 0;
    virtual void RefreshContactImages(const QString& contact, const QString& name, bool custom) = 0;
    // Decodes the Base64 picture into the custom-portrait folder under the name; false when it
    // could not (no room on the disk).
    virtual bool SavePortraitData(const QString& name, const QByteArray& base64) = 0;
    // The custom-portrait folder, with a trailing "/" (empty without one).
    virtual QString CustomPortraitFolder() = 0;
};

class TMainPortraits {
public:
    TMainPortraits(TJabberSession& session, TPortraitServices& services);
    ~TMainPortraits();

    // The own account's card is asked without an address.
    void RequestPortraitId(const QString& jid);
    void RequestPortraitData(const QString& fullJid);
    void PortraitIdResult(const QString& event, TXMLTag* tag);
    void PortraitDataResult(const QString& event, TXMLTag* tag);

private:
    void SendVCardGet(const QString& to, bool withData);
    // Deletes the contact's former custom picture, unless it is the own account's or another
    // contact's.
    void DeleteCustomPortrait(const QString& contact, const QString& name);
    // A picture name the contact may not take: the own account's or another contact's.
    bool HeldByOthers(const QString& contact, const QString& name);

    TJabberSession& session_;
    TPortraitServices& services_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace rilo
