/*
 * Holds one account's XML tree of portrait paths and contact fonts, together with the picture
 * files and on-screen labels that go with it. The manager's constructor finds the folders and
 * loads the tree. Lookups then walk from root to account to contact, and setters change the tree
 * in memory only. Save writes it to disk, at the latest from the destructor. SetOwnPortrait is the
 * full path: copy, record, refresh labels, upload, delete the former copy. TPortraitModule
 * forwards to its manager, which exists only between CreatePortraitManager and
 * FreePortraitManager.
 */
#include "contacts/face_image_mgr.h"

#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "platform/system_text.h"
#include "text/language_strings.h"
#include "ui/qe_utils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPixmap>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Not owned. SetProcessPortraits sets it, and the module's destructor clears it if it still points
// to that module.
TPortraitModule* processPortraits = nullptr;

// Layout of the tree: the userlist root holds one element per account, named by its key. The
// account carries facefile and relafile as attributes and facelist as a child, and each contact
// element in facelist has the picture's path as its text.
const QString kUserList = u"userlist"_s;
const QString kFaceList = u"facelist"_s;
const QString kFaceFile = u"facefile"_s;
const QString kRelaFile = u"relafile"_s;
const QString kCustomFaceList = u"customfacelist"_s;
const QString kDefaultPortrait = u"06.jpg"_s;

// Keys are element names of the portrait file: a key that would not read back as one (a
// resource with a "/" or a blank, markup characters) is never stored.
bool IsStorableKey(const QString& key)
{
    // The loop below would let an empty key through, since it has no characters to refuse.
    if (Trim(key).isEmpty())
        return false;
    // A key such as "bob@host/Home" is refused for its slash, so nothing can be recorded under it.
    for (const QChar c : key) {
        if (c.unicode() <= 0x20 || QStringView(u"/<>&\"'=").contains(c))
            return false;
    }
    return true;
}

// A decoded portrait larger than this on either side is no portrait.
constexpr int kMaxPortraitSide = 2048;

// Line breaks as the portrait file has them: CR LF, with a final one.
QByteArray WithCrLf(QString text)
{
    // CR LF pairs must become LF first. Replacing single CRs before that would turn each pair into
    // two line breaks.
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    if (!text.endsWith(u'\n'))
        text += u'\n';
    text.replace(u"\n"_s, u"\r\n"_s);
    return text.toUtf8();
}

// Standard Base64 of the file with a CR LF after every 76 characters; empty without a file.
QString FileToBase64(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray encoded = file.readAll().toBase64();
    QString text;
    // The break goes between lines only. A file of 57 bytes encodes to 76 characters and gets
    // none; 58 bytes encode to 80, giving 76, a break and 4.
    for (qsizetype at = 0; at < encoded.size(); at += 76) {
        text += QString::fromLatin1(encoded.mid(at, 76));
        if (at + 76 < encoded.size())
            text += u"\r\n"_s;
    }
    return text;
}

// The picture in the data: a JPEG of a sane size, else a null image.
QImage ReadPortrait(QByteArray data)
{
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "jpeg");
    // The size is asked for before the pixels are decoded, so an oversized picture costs no large
    // allocation. 2048 by 2048 still passes, 2049 on either side does not.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxPortraitSide || size.height() > kMaxPortraitSide)
        return {};
    return reader.read();
}

// Whether the recorded path (either separator) names the file.
bool NamesFile(const QString& recorded, const QString& fileName)
{
    // Only the last path component counts, so "C:\App\CustomFace\A.jpg" matches "a.JPG" and the
    // folder is ignored. Backslashes are turned round first because Qt takes them as separators on
    // Windows only.
    return QFileInfo(QString(recorded).replace(u'\\', u'/')).fileName().compare(fileName, Qt::CaseInsensitive)
        == 0;
}

// Whether an account element records the picture: its own portrait, a custom picture of its
// own or a contact's portrait.
bool RecordsPicture(const TXMLTag& account, const QString& fileName)
{
    if (NamesFile(account.GetAttr(kFaceFile), fileName))
        return true;
    for (const TXMLTag* list : account.ChildTags()) {
        if (list->GetName() != kFaceList && list->GetName() != kCustomFaceList)
            continue;
        for (const TXMLTag* entry : list->ChildTags()) {
            if (NamesFile(entry->Text(), fileName))
                return true;
        }
    }
    return false;
}

// Anything but exactly "1" reads as off.
bool FlagOf(const TXMLTag& tag, const QString& name)
{
    return tag.GetAttr(name) == u"1"_s;
}

QString Flag(bool on)
{
    return on ? u"1"_s : u"0"_s;
}

// Loads the picture once and shows it in every label still alive, dropping the entries of
// destroyed ones. A missing or unreadable file returns early and leaves the labels as they are.
void RefreshImages(std::vector<QPointer<QLabel>>& images, const QString& file)
{
    if (images.empty() || !QFileInfo(file).isFile())
        return;
    QPixmap picture;
    if (!picture.load(file))
        return;
    // Runs from the back so that erasing an entry moves only those already handled. The test comes
    // before the decrement takes effect, so the unsigned index ends at 0 without wrapping into the
    // body.
    for (auto it = images.size(); it-- > 0;) {
        if (images[it])
            images[it]->setPixmap(picture);
        else
            images.erase(images.begin() + static_cast<std::ptrdiff_t>(it));
    }
}

// A null label is ignored and a label attached twice is held once, so one detach is enough.
void AttachTo(std::vector<QPointer<QLabel>>& images, QLabel* image)
{
    if (image && std::find(images.begin(), images.end(), image) == images.end())
        images.emplace_back(image);
}

// Also clears out the entries of destroyed labels, whichever label is being detached.
void DetachFrom(std::vector<QPointer<QLabel>>& images, QLabel* image)
{
    std::erase_if(images, [image](const QPointer<QLabel>& held) { return !held || held == image; });
}

} // namespace

// ---- the manager ----

TPelkFaceImagMgr::TPelkFaceImagMgr(
    TJabberSession* session, const QString& accountJid, TEnvironment environment)
    : session_(session)
    , environment_(std::move(environment))
{
    // This call may create the CustomFace and FaceSet folders on disk. An empty result means that
    // no writable place was found.
    const TPortraitFolders folders = TPortraitFolders::Of(environment_.ProgramFolder);
    FaceFolder_ = folders.FaceFolder;
    CustomFaceFolder_ = folders.CustomFaceFolder;
    FaceSetFolder_ = folders.FaceSetFolder;
    // Returning here leaves Root_ null and PortraitFile_ empty. Lookups then find no element,
    // setters record nothing and Save gives false, but FaceFolder_ is already set, so the default
    // portrait can still be found.
    if (folders.FaceSetFolder.isEmpty()) {
        Toast(LangStr("SelImageUnit", "012_msg"));
        return;
    }
    if (CustomFaceFolder_.isEmpty()) {
        Toast(LangStr("SelImageUnit", "013_msg"));
        return;
    }
    // For "ann@host" the file is "ann.xml". Accounts with the same user name on different servers
    // share it and are kept apart by their account elements. A name that cannot be a plain file
    // name leaves the manager without a tree.
    const QString user = PlainPortraitName(TextBefore(accountJid, u"@"_s));
    if (user.isEmpty())
        return;
    PortraitFile_ = folders.FaceSetFolder + user + u".xml"_s;
    TXMLTagParser parser;
    parser.ParseFile(PortraitFile_);
    // When the parser yields no tag, an empty root takes its place, so there is a tree to add to
    // from the first setter on.
    Root_ = parser.PopTag();
    if (!Root_)
        Root_ = std::make_unique<TXMLTag>(kUserList);
}

TPelkFaceImagMgr::~TPelkFaceImagMgr()
{
    // Save may show a message through the environment or the session, so the session, which is not
    // owned, must outlive the manager.
    Save();
}

QString TPelkFaceImagMgr::PortraitKey(const QString& jid)
{
    // "bob@host/Vexa2" gives "bob@host", while "bob@host/Home" comes back whole and is later
    // refused by IsStorableKey.
    const qsizetype at = jid.indexOf(u"/Vexa"_s);
    return at < 0 ? jid : jid.left(at);
}

void TPelkFaceImagMgr::Toast(const QString& text) const
{
    // The environment's handler wins over the session's window. With neither, the text is dropped.
    if (environment_.Toast)
        environment_.Toast(text);
    else if (session_ && session_->Context().Ui)
        session_->Context().Ui->ShowRiser(text);
}

bool TPelkFaceImagMgr::HasRoom(const QString& path, qint64 bytes) const
{
    return HasFreeDiskSpace(path, bytes, environment_.FreeSpace ? environment_.FreeSpace : FreeDiskSpace);
}

bool TPelkFaceImagMgr::Save()
{
    if (!Root_ || PortraitFile_.isEmpty())
        return false;
    // Converted before the disk check so that the check sees the exact number of bytes to be
    // written.
    const QByteArray bytes = WithCrLf(Root_->ToXml());
    if (!HasRoom(PortraitFile_, bytes.size())) {
        Toast(LangStr("RiloMain", "103_msg"));
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the former portrait file whole.
    QSaveFile file(PortraitFile_);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// The element belongs to Root_, so callers must not free it or keep it beyond the tree. With
// create false the tree is left unchanged.
TXMLTag* TPelkFaceImagMgr::AccountElement(const QString& accountJid, bool create) const
{
    if (!Root_)
        return nullptr;
    const QString key = PortraitKey(accountJid);
    if (!IsStorableKey(key))
        return nullptr;
    TXMLTag* account = Root_->FirstChild(key);
    return account || !create ? account : Root_->AddChild(key);
}

// With create set, a missing account element is made as well as the child.
TXMLTag* TPelkFaceImagMgr::AccountChild(const QString& accountJid, const QString& name, bool create) const
{
    TXMLTag* account = AccountElement(accountJid, create);
    if (!account)
        return nullptr;
    TXMLTag* child = account->FirstChild(name);
    return child || !create ? child : account->AddChild(name);
}

TXMLTag* TPelkFaceImagMgr::ContactElement(
    const QString& accountJid, const QString& contactJid, bool create) const
{
    const QString key = PortraitKey(contactJid);
    // The contact's key is checked before the list is asked for, so a refused contact does not
    // leave a new empty facelist behind.
    TXMLTag* list = IsStorableKey(key) ? AccountChild(accountJid, kFaceList, create) : nullptr;
    if (!list)
        return nullptr;
    TXMLTag* contact = list->FirstChild(key);
    return contact || !create ? contact : list->AddChild(key);
}

QString TPelkFaceImagMgr::PathIn(bool custom, const QString& fileName) const
{
    return (custom ? CustomFaceFolder_ : FaceFolder_) + fileName;
}

void TPelkFaceImagMgr::AttachOwnPortrait(QLabel* image)
{
    AttachTo(OwnImages_, image);
}

void TPelkFaceImagMgr::DetachOwnPortrait(QLabel* image)
{
    DetachFrom(OwnImages_, image);
}

void TPelkFaceImagMgr::AttachContactPortrait(QLabel* image, const QString& contactJid)
{
    // Indexing the map creates the entry, so a null label must be stopped here or it would leave
    // an empty list under the key.
    if (image)
        AttachTo(ContactImages_[PortraitKey(contactJid)], image);
}

void TPelkFaceImagMgr::DetachContactPortrait(QLabel* image, const QString& contactJid)
{
    const QString key = PortraitKey(contactJid);
    auto found = ContactImages_.find(key);
    if (found == ContactImages_.end())
        return;
    DetachFrom(*found, image);
    // The entry goes with its last label, so the map does not grow with each contact ever shown.
    if (found->empty())
        ContactImages_.erase(found);
}

namespace {

// The file when it exists (its name in any letter case), else the default portrait when that
// exists, else empty.
QString ExistingOrDefault(const QString& file, const QString& faceFolder)
{
    // The recorded file is tried fully, exact name and then any letter case, before the default
    // gets its turn. A contact without a record has an empty path, which is skipped.
    for (const QString& candidate : { file, faceFolder + kDefaultPortrait }) {
        if (candidate.isEmpty())
            continue;
        const QFileInfo info(candidate);
        if (info.isFile())
            return candidate;
        const QString resolved = ResolveNoCase(info.absolutePath() + u'/', info.fileName());
        if (QFileInfo(resolved).isFile())
            return resolved;
    }
    return {};
}

} // namespace

QString TPelkFaceImagMgr::GetOwnPortraitFile(const QString& accountJid) const
{
    const TXMLTag* account = AccountElement(accountJid, false);
    return ExistingOrDefault(account ? account->GetAttr(kFaceFile) : QString(), FaceFolder_);
}

QString TPelkFaceImagMgr::GetContactPortraitFile(const QString& accountJid, const QString& contactJid) const
{
    const TXMLTag* contact = ContactElement(accountJid, contactJid, false);
    return ExistingOrDefault(contact ? contact->Text() : QString(), FaceFolder_);
}

// Draws once and does not register the label; later changes reach it only through
// AttachOwnPortrait. Without any file the label keeps what it shows.
void TPelkFaceImagMgr::LoadOwnPortrait(QLabel* image, const QString& accountJid) const
{
    const QString file = GetOwnPortraitFile(accountJid);
    if (image && !file.isEmpty())
        LoadPictureInto(*image, file);
}

void TPelkFaceImagMgr::LoadContactPortrait(
    QLabel* image, const QString& accountJid, const QString& contactJid) const
{
    const QString file = GetContactPortraitFile(accountJid, contactJid);
    if (image && !file.isEmpty())
        LoadPictureInto(*image, file);
}

bool TPelkFaceImagMgr::SetOwnPortraitFile(bool custom, const QString& accountJid, const QString& fileName)
{
    // The name is checked before the account element is asked for, so a refused name adds nothing
    // to the tree. Unlike SetOwnPortrait, this neither refreshes labels nor uploads.
    const QString name = PlainPortraitName(fileName);
    TXMLTag* account = name.isEmpty() ? nullptr : AccountElement(accountJid, true);
    if (!account)
        return false;
    // The folder and the name are joined with one more separator, as the file has always held.
    account->SetAttr(kFaceFile, (custom ? CustomFaceFolder_ : FaceFolder_) + u'/' + name);
    return true;
}

bool TPelkFaceImagMgr::SetContactPortraitFile(
    bool custom, const QString& accountJid, const QString& contactJid, const QString& fileName)
{
    const QString name = PlainPortraitName(fileName);
    // The element goes with the font stored on it.
    TXMLTag* old = name.isEmpty() ? nullptr : ContactElement(accountJid, contactJid, true);
    if (!old)
        return false;
    // The parent is fetched while the old element is still in the tree, and the old one is not
    // touched after its removal. A caller that wants to keep the contact's font must load it
    // before this call and save it again after.
    TXMLTag* list = old->Parent();
    list->RemoveNode(old);
    list->AddChildWithText(PortraitKey(contactJid), PathIn(custom, name));
    return true;
}

void TPelkFaceImagMgr::SaveContactFont(
    const QString& accountJid, const QString& contactJid, const TPortraitFont& font)
{
    // A contact without a portrait gets an element here too. Its text stays empty, so
    // GetContactPortraitFile goes on giving the default picture.
    TXMLTag* contact = ContactElement(accountJid, contactJid, true);
    if (!contact)
        return;
    contact->SetAttr(u"fontname"_s, font.Name);
    contact->SetAttr(u"fontsize"_s, QString::number(font.Size));
    // Written in decimal: pure red, $000000FF, is stored as 255.
    contact->SetAttr(u"fontcolor"_s, QString::number(font.Color));
    contact->SetAttr(u"fontstylebold"_s, Flag(font.Bold));
    contact->SetAttr(u"fontstyleitalic"_s, Flag(font.Italic));
    contact->SetAttr(u"fontstyleline"_s, Flag(font.Underline));
    contact->SetAttr(u"fontstyleout"_s, Flag(font.StrikeOut));
}

std::optional<TPortraitFont> TPelkFaceImagMgr::LoadContactFont(
    const QString& accountJid, const QString& contactJid) const
{
    const TXMLTag* contact = ContactElement(accountJid, contactJid, false);
    if (!contact || contact->GetAttr(u"fontname"_s).isEmpty())
        return std::nullopt;
    bool sizeOk = false;
    bool colorOk = false;
    TPortraitFont font;
    font.Name = contact->GetAttr(u"fontname"_s);
    font.Size = contact->GetAttr(u"fontsize"_s).toInt(&sizeOk);
    font.Color = contact->GetAttr(u"fontcolor"_s).toInt(&colorOk);
    // One unreadable number drops the whole font, so callers never get a font with a size or
    // colour of 0 that only stands for a failed conversion.
    if (!sizeOk || !colorOk)
        return std::nullopt;
    font.Bold = FlagOf(*contact, u"fontstylebold"_s);
    font.Italic = FlagOf(*contact, u"fontstyleitalic"_s);
    font.Underline = FlagOf(*contact, u"fontstyleline"_s);
    font.StrikeOut = FlagOf(*contact, u"fontstyleout"_s);
    return font;
}

bool TPelkFaceImagMgr::SavePortraitData(const QString& fileName, const QString& base64)
{
    const QString name = PlainPortraitName(fileName);
    if (Trim(base64).isEmpty() || name.isEmpty() || CustomFaceFolder_.isEmpty())
        return false;
    QByteArray compact = base64.toLatin1();
    // Whitespace has to go because the strict decoding below stops at any character outside the
    // alphabet. Four characters carry three bytes, and the extra 3 in the limit leaves room for a
    // padded last group: 1048576 bytes take 1398104 characters, which estimate to 1048578 and
    // pass.
    compact.replace("\r", "").replace("\n", "").replace(" ", "").replace("\t", "");
    // Refused before decoding when the text alone is too long for an accepted picture.
    if (compact.size() / 4 * 3 > kMaxPortraitDataBytes + 3)
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    // The estimate above is slightly generous, so the true size is checked once more.
    if (!decoded || decoded.decoded.size() > kMaxPortraitDataBytes)
        return false;
    if (!HasRoom(CustomFaceFolder_, decoded.decoded.size())) {
        Toast(LangStr("RiloMain", "103_msg"));
        return false;
    }
    // The picture is decoded and encoded anew instead of storing the peer's bytes, so what lands
    // on disk is a JPEG whatever extension the name has.
    const QImage picture = ReadPortrait(decoded.decoded);
    if (picture.isNull())
        return false;
    QSaveFile file(CustomFaceFolder_ + name);
    // The chain stops at the first failure. Without the commit, a former picture of that name
    // stays in place.
    return file.open(QIODevice::WriteOnly) && QImageWriter(&file, "jpeg").write(picture) && file.commit();
}

bool TPelkFaceImagMgr::DeleteCustomPortrait(const QString& fileOrPath)
{
    // Only the name is taken from a path. The folder is discarded, so the removal below stays
    // inside the custom folder even for a path recorded elsewhere.
    const QString name = PlainPortraitName(QFileInfo(QString(fileOrPath).replace(u'\\', u'/')).fileName());
    if (name.isEmpty() || !IsGuidFileName(name) || CustomFaceFolder_.isEmpty())
        return false;
    return QFile::remove(CustomFaceFolder_ + name);
}

bool TPelkFaceImagMgr::IsOtherContactsPortrait(
    const QString& accountJid, const QString& contactJid, const QString& fileName) const
{
    const TXMLTag* list = AccountChild(accountJid, kFaceList, false);
    if (!list || fileName.isEmpty())
        return false;
    const QString key = PortraitKey(contactJid);
    // The contact's own element is passed over, so a picture recorded for that contact alone gives
    // false.
    for (const TXMLTag* contact : list->ChildTags()) {
        if (contact->GetName().compare(key, Qt::CaseInsensitive) != 0 && NamesFile(contact->Text(), fileName))
            return true;
    }
    return false;
}

bool TPelkFaceImagMgr::IsOtherAccountsPicture(const QString& accountJid, const QString& fileName) const
{
    if (fileName.isEmpty())
        return false;
    const QString key = PortraitKey(accountJid);
    // Shared by the tree in memory and the trees read from disk. The account itself is skipped by
    // key in any letter case.
    const auto othersRecord = [&](const TXMLTag& root) {
        for (const TXMLTag* account : root.ChildTags()) {
            if (account->GetName().compare(key, Qt::CaseInsensitive) != 0
                && RecordsPicture(*account, fileName))
                return true;
        }
        return false;
    };
    if (Root_ && othersRecord(*Root_))
        return true;
    if (FaceSetFolder_.isEmpty())
        return false;
    // This account's own file is the tree above, newer than what the disk holds.
    const QString own = QFileInfo(PortraitFile_).fileName();
    // Without a portrait file of its own the manager skips none, and every XML file in the folder
    // is read.
    for (const QString& name : QDir(FaceSetFolder_).entryList({ u"*.xml"_s }, QDir::Files | QDir::Hidden)) {
        if (!own.isEmpty() && name == own)
            continue;
        TXMLTagParser parser;
        parser.ParseFile(FaceSetFolder_ + name);
        const std::unique_ptr<TXMLTag> root = parser.PopTag();
        if (root && othersRecord(*root))
            return true;
    }
    return false;
}

void TPelkFaceImagMgr::SetOwnPortrait(bool custom, const QString& accountJid, const QString& chosenFile)
{
    TXMLTag* account = AccountElement(accountJid, true);
    if (!account)
        return;
    // relafile keeps the file the user picked and facefile the one in use; for a custom picture
    // these differ. Both are read before being overwritten below, as the former portrait is needed
    // for the clean-up at the end.
    const QString chosen = account->GetAttr(kRelaFile);
    const QString previous = account->GetAttr(kFaceFile);
    // Picking the same source file again does nothing: no second copy, no upload.
    if (!chosen.isEmpty() && chosen.compare(chosenFile, Qt::CaseInsensitive) == 0)
        return;
    QString portrait = chosenFile;
    if (custom) {
        const QString suffix = QFileInfo(chosenFile).suffix();
        portrait = CustomFaceFolder_ + NewGuidName(suffix.isEmpty() ? QString() : u'.' + suffix);
        // QFile::copy refuses to overwrite an existing file, so the target name is cleared first.
        // If the copy fails, the recorded portrait stays as it was.
        QFile::remove(portrait);
        if (!QFile::copy(chosenFile, portrait))
            return;
    }
    account->SetAttr(kFaceFile, portrait);
    account->SetAttr(kRelaFile, chosenFile);
    RefreshOwnImages(portrait);
    UploadPortrait(custom, portrait);
    const QString previousName = QFileInfo(QString(previous).replace(u'\\', u'/')).fileName();
    // Deletion comes last, once the account records the new picture, and is skipped while another
    // account still records the old one.
    if (IsGuidFileName(previousName) && !IsOtherAccountsPicture(accountJid, previousName))
        DeleteCustomPortrait(previous);
}

void TPelkFaceImagMgr::RefreshOwnImages(const QString& file)
{
    RefreshImages(OwnImages_, file);
}

// The key is used as it stands, so it must already have gone through PortraitKey, as the attached
// labels' keys have.
void TPelkFaceImagMgr::RefreshContactImages(const QString& contactKey, const QString& file)
{
    auto found = ContactImages_.find(contactKey);
    if (found == ContactImages_.end())
        return;
    RefreshImages(*found, file);
    if (found->empty())
        ContactImages_.erase(found);
}

void TPelkFaceImagMgr::UploadPortrait(bool custom, const QString& file)
{
    // A built-in picture is sent by name with empty data. A custom one that cannot be read or is
    // empty sends nothing at all.
    const QString data = custom ? FileToBase64(file) : QString();
    if (custom && data.isEmpty())
        return;
    auto iq = std::make_unique<TXMLTag>(u"iq"_s);
    iq->SetAttr(u"type"_s, u"set"_s);
    if (session_)
        iq->SetAttr(u"id"_s, session_->NewID());
    TXMLTag* card = iq->AddChild(u"vCard"_s);
    card->SetAttr(u"xmlns"_s, u"vcard-temp"_s);
    card->AddChildWithText(u"portraitid"_s, QFileInfo(file).fileName());
    card->AddChildWithText(u"portraitdata"_s, data);
    SendTagIfConnected(session_, iq);
}

// ---- the module ----

TPortraitModule::TPortraitModule(TJabberSession& session, TPelkFaceImagMgr::TEnvironment environment)
    : session_(session)
    , environment_(std::move(environment))
{
}

TPortraitModule::~TPortraitModule()
{
    // Another module may have been installed since; destroying this one must not remove that one.
    if (processPortraits == this)
        processPortraits = nullptr;
}

void TPortraitModule::CreatePortraitManager()
{
    // Needs both user name and server for the bare JID, and keeps an existing manager, so repeated
    // calls are harmless.
    if (manager_ || session_.GetUsername().isEmpty() || session_.GetServer().isEmpty())
        return;
    manager_ = std::make_unique<TPelkFaceImagMgr>(&session_, session_.GetBareJid(), environment_);
}

void TPortraitModule::FreePortraitManager()
{
    // The attached labels are forgotten with the manager and must be attached again after the next
    // CreatePortraitManager.
    manager_.reset();
}

void TPortraitModule::AttachOwnPortrait(QLabel* image)
{
    // A label attached while there is no manager is not remembered for a later one.
    if (manager_)
        manager_->AttachOwnPortrait(image);
}

void TPortraitModule::DetachOwnPortrait(QLabel* image)
{
    if (manager_)
        manager_->DetachOwnPortrait(image);
}

void TPortraitModule::AttachContactPortrait(QLabel* image, const QString& contactJid)
{
    if (manager_)
        manager_->AttachContactPortrait(image, contactJid);
}

void TPortraitModule::DetachContactPortrait(QLabel* image, const QString& contactJid)
{
    if (manager_)
        manager_->DetachContactPortrait(image, contactJid);
}

QString TPortraitModule::GetOwnPortraitFile(const QString& accountJid) const
{
    // Without a manager the result is empty, not the default portrait.
    return manager_ ? manager_->GetOwnPortraitFile(accountJid) : QString();
}

QString TPortraitModule::GetContactPortraitFile(const QString& accountJid, const QString& contactJid) const
{
    return manager_ ? manager_->GetContactPortraitFile(accountJid, contactJid) : QString();
}

void TPortraitModule::LoadOwnPortrait(QLabel* image, const QString& accountJid) const
{
    if (manager_)
        manager_->LoadOwnPortrait(image, accountJid);
}

void TPortraitModule::LoadContactPortrait(
    QLabel* image, const QString& accountJid, const QString& contactJid) const
{
    if (manager_)
        manager_->LoadContactPortrait(image, accountJid, contactJid);
}

bool TPortraitModule::SetOwnPortraitFile(bool custom, const QString& accountJid, const QString& fileName)
{
    // False means either that there is no manager or that the manager refused the name or account.
    return manager_ && manager_->SetOwnPortraitFile(custom, accountJid, fileName);
}

bool TPortraitModule::SetContactPortraitFile(
    bool custom, const QString& accountJid, const QString& contactJid, const QString& fileName)
{
    return manager_ && manager_->SetContactPortraitFile(custom, accountJid, contactJid, fileName);
}

void TPortraitModule::SaveContactFont(
    const QString& accountJid, const QString& contactJid, const TPortraitFont& font)
{
    if (manager_)
        manager_->SaveContactFont(accountJid, contactJid, font);
}

std::optional<TPortraitFont> TPortraitModule::LoadContactFont(
    const QString& accountJid, const QString& contactJid) const
{
    return manager_ ? manager_->LoadContactFont(accountJid, contactJid) : std::nullopt;
}

bool TPortraitModule::SavePortraitData(const QString& fileName, const QString& base64)
{
    return manager_ && manager_->SavePortraitData(fileName, base64);
}

void TPortraitModule::RequestPortraitId(const QString& jid) const
{
    if (OnRequestPortraitId)
        OnRequestPortraitId(jid);
}

TPortraitModule* ProcessPortraits()
{
    return processPortraits;
}

// Takes no ownership; passing null uninstalls the module.
void SetProcessPortraits(TPortraitModule* module)
{
    processPortraits = module;
}

bool LoadPictureInto(QLabel& image, const QString& file)
{
    // Loaded into a separate pixmap first, so a failure leaves the label's present picture alone.
    QPixmap picture;
    if (!picture.load(file))
        return false;
    image.setPixmap(picture);
    return true;
}

} // namespace rilo
