#pragma once

// The portrait manager of the logged-in account: which picture is the account's own portrait
// and each contact's, the font chosen for each contact, all in the per-account file
// "FaceSet/<user>.xml"; the image controls that show portraits, refreshed together; the own
// portrait sent in the own vCard.

#include "contacts/face_names.h"
#include "ui/public_function.h"

#include <QLabel>
#include <QMap>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rilo {

class TJabberSession;
class TXMLTag;

// The font the user chose for a contact's messages.
struct TPortraitFont {
    QString Name;
    int Size = 0;
    // The colour value as stored ($00BBGGRR, decimal in the file).
    int Color = 0;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
};

// The largest portrait picture accepted from a peer.
inline constexpr qint64 kMaxPortraitDataBytes = 1024 * 1024;

class TPelkFaceImagMgr {
public:
    // What the manager needs around it; tests replace the toast and the disk probe.
    struct TEnvironment {
        QString ProgramFolder;
        std::function<void(const QString& text)> Toast;
        TFreeSpaceProbe FreeSpace = FreeDiskSpace;
    };

    // The account's bare JID. The session sends the uploads (may be absent: nothing is sent).
    TPelkFaceImagMgr(TJabberSession* session, const QString& accountJid, TEnvironment environment);
    // Writes the portrait file.
    ~TPelkFaceImagMgr();
    TPelkFaceImagMgr(const TPelkFaceImagMgr&) = delete;
    TPelkFaceImagMgr& operator=(const TPelkFaceImagMgr&) = delete;

    // The text before the first "/Vexa" (the whole text without one).
    static QString PortraitKey(const QString& jid);

    // The own portrait: a built-in picture (the chosen file itself) or a custom one (copied
    // under a generated name); shown, uploaded, and the former generated copy deleted.
    void SetOwnPortrait(bool custom, const QString& accountJid, const QString& chosenFile);
    void RefreshOwnImages(const QString& file);
    void RefreshContactImages(const QString& contactKey, const QString& file);
    // Sends the own portrait's id (and a custom picture's data) in a vCard when connected.
    void UploadPortrait(bool custom, const QString& file);
    // Writes the portrait file; false when it was not written.
    bool Save();

    // The operations of the portrait module on this manager.
    void AttachOwnPortrait(QLabel* image);
    void DetachOwnPortrait(QLabel* image);
    void AttachContactPortrait(QLabel* image, const QString& contactJid);
    void DetachContactPortrait(QLabel* image, const QString& contactJid);
    QString GetOwnPortraitFile(const QString& accountJid) const;
    QString GetContactPortraitFile(const QString& accountJid, const QString& contactJid) const;
    void LoadOwnPortrait(QLabel* image, const QString& accountJid) const;
    void LoadContactPortrait(QLabel* image, const QString& accountJid, const QString& contactJid) const;
    // The name is a plain file name inside the built-in or the custom folder; false (nothing
    // recorded) for any other.
    bool SetOwnPortraitFile(bool custom, const QString& accountJid, const QString& fileName);
    bool SetContactPortraitFile(
        bool custom, const QString& accountJid, const QString& contactJid, const QString& fileName);
    void SaveContactFont(const QString& accountJid, const QString& contactJid, const TPortraitFont& font);
    std::optional<TPortraitFont> LoadContactFont(const QString& accountJid, const QString& contactJid) const;
    // Decodes the Base64 picture into the custom folder under the plain name; false for a blank
    // or oversized text, data that is no picture, too little room or a failed write.
    bool SavePortraitData(const QString& fileName, const QString& base64);
    // Deletes a custom picture: only a generated name, only inside the custom folder.
    bool DeleteCustomPortrait(const QString& fileOrPath);
    // Whether a contact of the account other than the given one has the picture of that name
    // recorded as its portrait: a contact's pictures are its own, never taken over, overwritten
    // or deleted for another contact.
    bool IsOtherContactsPortrait(const QString& accountJid, const QString& contactJid, const QString& fileName) const;
    // Whether another account of the computer has the picture of that name recorded: as its own
    // portrait, one of its custom pictures or a contact's portrait (in this portrait file or in
    // another of "FaceSet"). Every account keeps its pictures in the one custom folder: one
    // account never overwrites or deletes another's.
    bool IsOtherAccountsPicture(const QString& accountJid, const QString& fileName) const;

    // The account element (made when missing; null without a tree).
    TXMLTag* AccountElement(const QString& accountJid, bool create) const;
    // The account element's child (made when missing when asked; null without it).
    TXMLTag* AccountChild(const QString& accountJid, const QString& name, bool create) const;

    // The image controls, from the first registered.
    const std::vector<QPointer<QLabel>>& OwnImages() const { return OwnImages_; }
    const QMap<QString, std::vector<QPointer<QLabel>>>& ContactImages() const { return ContactImages_; }
    // The "userlist" tree; null when the folders could not be made.
    TXMLTag* Root() const { return Root_.get(); }
    const QString& PortraitFile() const { return PortraitFile_; }
    const QString& FaceFolder() const { return FaceFolder_; }
    const QString& CustomFaceFolder() const { return CustomFaceFolder_; }
    void Toast(const QString& text) const;
    // Whether the drive of the path has room for the bytes (and the same again).
    bool HasRoom(const QString& path, qint64 bytes) const;

private:
    // The contact's element in the account's "facelist" (made when missing when asked).
    TXMLTag* ContactElement(const QString& accountJid, const QString& contactJid, bool create) const;
    QString PathIn(bool custom, const QString& fileName) const;

    TJabberSession* session_;
    TEnvironment environment_;
    std::vector<QPointer<QLabel>> OwnImages_;
    QMap<QString, std::vector<QPointer<QLabel>>> ContactImages_;
    std::unique_ptr<TXMLTag> Root_;
    QString PortraitFile_;
    QString FaceFolder_;
    QString CustomFaceFolder_;
    QString FaceSetFolder_;
};

// The portrait module: the one manager of the logged-in account, and the operations that each
// do nothing (or give empty) while there is none.
class TPortraitModule {
public:
    // The session of the account; the environment's toast and disk probe go to every manager.
    TPortraitModule(TJabberSession& session, TPelkFaceImagMgr::TEnvironment environment);
    ~TPortraitModule();

    TPelkFaceImagMgr* Manager() const { return manager_.get(); }

    // Once, when the session knows its full JID: the manager of its bare JID.
    void CreatePortraitManager();
    // Frees the manager, which writes its file.
    void FreePortraitManager();

    void AttachOwnPortrait(QLabel* image);
    void DetachOwnPortrait(QLabel* image);
    void AttachContactPortrait(QLabel* image, const QString& contactJid);
    void DetachContactPortrait(QLabel* image, const QString& contactJid);
    QString GetOwnPortraitFile(const QString& accountJid) const;
    QString GetContactPortraitFile(const QString& accountJid, const QString& contactJid) const;
    void LoadOwnPortrait(QLabel* image, const QString& accountJid) const;
    void LoadContactPortrait(QLabel* image, const QString& accountJid, const QString& contactJid) const;
    bool SetOwnPortraitFile(bool custom, const QString& accountJid, const QString& fileName);
    bool SetContactPortraitFile(
        bool custom, const QString& accountJid, const QString& contactJid, const QString& fileName);
    void SaveContactFont(const QString& accountJid, const QString& contactJid, const TPortraitFont& font);
    std::optional<TPortraitFont> LoadContactFont(const QString& accountJid, const QString& contactJid) const;
    bool SavePortraitData(const QString& fileName, const QString& base64);

    // TfrmRiloMain.RequestPortraitId: asks a contact (or the own account) for its portrait id;
    // the program installs it, the windows that show a contact's portrait call it.
    std::function<void(const QString& jid)> OnRequestPortraitId;
    void RequestPortraitId(const QString& jid) const;

private:
    TJabberSession& session_;
    TPelkFaceImagMgr::TEnvironment environment_;
    std::unique_ptr<TPelkFaceImagMgr> manager_;
};

// The program's portrait module (null while none is installed): the windows that show
// portraits reach it here.
TPortraitModule* ProcessPortraits();
void SetProcessPortraits(TPortraitModule* module);

// Loads the picture into the control, scaled to its size; false when the file is no picture.
bool LoadPictureInto(QLabel& image, const QString& file);

} // namespace rilo
