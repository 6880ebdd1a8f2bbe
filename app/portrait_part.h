#pragma once

// The portraits in the running client: the portrait module of the session, the main window's
// own picture, and the portraits by id (a contact's or the own portrait id asked in the vCard,
// and a custom portrait's data fetched from the account's "Vexa" resource).

#include "contacts/face_image_mgr.h"
#include "conversations/chat_services.h"
#include "media/audio_form.h"
#include "shell/main_window/main_portraits.h"

#include <QLabel>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace rilo {

class TJabberSession;
class TXMLTag;

// The portraits by id go over the session's portrait manager.
class TPortraitPart : private TPortraitServices {
public:
    // ownPicture: the main window's imgMainFace (may be null). The module is installed as the
    // program's (ProcessPortraits) while the part lives.
    TPortraitPart(TJabberSession& session, QLabel* ownPicture, TPelkFaceImagMgr::TEnvironment environment);
    ~TPortraitPart() override;
    TPortraitPart(const TPortraitPart&) = delete;
    TPortraitPart& operator=(const TPortraitPart&) = delete;

    TPortraitModule& Module() { return module_; }
    // The program's part while it lives (the last one made).
    static TPortraitPart* Current();

    // The path of the contact's portrait picture (empty without a manager).
    QString ContactPortraitFile(const QString& bareJid) const;
    // Calls back with the picture's path whenever the portraits by id change the contact's
    // portrait; the id for UnfollowContact.
    int FollowContact(const QString& bareJid, std::function<void(const QString& file)> changed);
    void UnfollowContact(int id);

    // Lets go of the session before it goes: the manager is freed (writing its file) and
    // replies still on their way are dropped.
    void End();

    // The main window's services.
    void CreatePortraitManager();
    void FreePortraitManager();
    // LoadOwnPortrait and AttachOwnPortrait of the own picture.
    void AttachOwnPortrait(const QString& bareJid);
    void DetachOwnPortrait();

    // Asks the JID for its portrait id (nothing once the part has ended).
    void RequestPortraitId(const QString& jid);
    // The portraits by id (null once the part has ended).
    TMainPortraits* ById() const { return byId_.get(); }

private:
    bool HasPortraitManager() override;
    QString GetOwnPortraitFile() override;
    bool SetOwnPortraitFile(const QString& name, bool custom) override;
    QString GetContactPortraitFile(const QString& ownBareJid, const QString& contact) override;
    bool SetContactPortraitFile(const QString& contact, const QString& name, bool custom) override;
    bool IsOwnPortraitFile(const QString& name) override;
    bool IsOtherContactsPortraitFile(const QString& contact, const QString& name) override;
    void RefreshOwnImages(const QString& name, bool custom) override;
    void RefreshContactImages(const QString& contact, const QString& name, bool custom) override;
    bool SavePortraitData(const QString& name, const QByteArray& base64) override;
    QString CustomPortraitFolder() override;
    // The picture's path in the built-in or the custom folder.
    QString PathOf(const QString& name, bool custom) const;

    TJabberSession& session_;
    QPointer<QLabel> ownPicture_;
    TPortraitModule module_;
    std::unique_ptr<TMainPortraits> byId_;
    struct TFollower {
        QString Contact;
        std::function<void(const QString&)> Changed;
    };
    std::map<int, TFollower> followers_;
    int lastFollower_ = 0;
};

// The chat windows' portraits and fonts, over the program's portrait module (nothing while
// there is none).
class TProgramChatPortraits : public TChatPortraits {
public:
    void LoadOwnPortrait(QLabel* image, const QString& ownJid) override;
    void AttachOwnPortrait(QLabel* image) override;
    void DetachOwnPortrait(QLabel* image) override;
    void LoadContactPortrait(QLabel* image, const QString& ownJid, const QString& peerJid) override;
    void AttachContactPortrait(QLabel* image, const QString& peerJid) override;
    void DetachContactPortrait(QLabel* image, const QString& peerJid) override;
    std::optional<QFont> LoadContactFont(const QString& ownJid, const QString& peerJid) override;
    void SaveContactFont(const QString& ownJid, const QString& peerJid, const QFont& font) override;
};

// The voice chat panel's portraits, over the program's portrait part.
class TProgramAudioPortraits : public TAudioPortraits {
public:
    QImage Portrait(const QString& bareJid) override;
    int FollowPortrait(const QString& bareJid, std::function<void(const QImage&)> changed) override;
    void UnfollowPortrait(int id) override;
};

// The phone-call panel's picture: shows the contact's portrait and follows its changes; the
// picture follows one contact at a time and lets go of it when the loader goes.
std::function<void(QLabel& image, const QString& ownJid, const QString& contactJid)>
FollowingContactPortrait();

} // namespace rilo
