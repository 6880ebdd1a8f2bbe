#pragma once

// The portraits in the running client: the portrait module of the session, the main window's
// own picture, and the portraits by id (a contact's or the own portrait id asked in the vCard,
// and a custom portrait's data fetched from the account's "Vexa" resource).

#include "contacts/face_image_mgr.h"
#include "core/life_token.h"

#include <QLabel>
#include <QPointer>
#include <QString>

#include <memory>

namespace rilo {

class TJabberSession;
class TXMLTag;

class TPortraitPart {
public:
    // ownPicture: the main window's imgMainFace (may be null). The module is installed as the
    // program's (ProcessPortraits) while the part lives.
    TPortraitPart(TJabberSession& session, QLabel* ownPicture, TPelkFaceImagMgr::TEnvironment environment);
    ~TPortraitPart();
    TPortraitPart(const TPortraitPart&) = delete;
    TPortraitPart& operator=(const TPortraitPart&) = delete;

    TPortraitModule& Module() { return module_; }

    // Lets go of the session before it goes: the manager is freed (writing its file) and
    // replies still on their way are dropped.
    void End();

    // The main window's services.
    void CreatePortraitManager();
    void FreePortraitManager();
    // LoadOwnPortrait and AttachOwnPortrait of the own picture.
    void AttachOwnPortrait(const QString& bareJid);
    void DetachOwnPortrait();

    // TfrmRiloMain.RequestPortraitId: asks the JID for its portrait id.
    void RequestPortraitId(const QString& jid);
    // TfrmRiloMain.RequestPortraitData: asks the full JID for the portrait's data.
    void RequestPortraitData(const QString& fullJid);
    void PortraitIdResult(const QString& event, TXMLTag* tag);
    void PortraitDataResult(const QString& event, TXMLTag* tag);

private:
    void SendPortraitRequest(const QString& to, bool withData);
    // Whether the name is the own portrait's file or one of the own custom pictures.
    bool IsOwnCustomFile(const QString& name) const;

    TJabberSession& session_;
    QPointer<QLabel> ownPicture_;
    TPortraitModule module_;
    // Replies that come after the part went are dropped.
    TLifeToken life_;
};

} // namespace rilo
