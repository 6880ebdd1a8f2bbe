/*
 * Replaces the services behind the web pane, the voice mail and the portraits with memory the test
 * can fill and inspect. Each class has its own log, so order can be compared within one class but
 * not across them. Simple getters answer from fields without logging. Portrait setters also update
 * the fields that later lookups read, whereas a saved voice-mail store does not become the one
 * loaded next.
 */
#pragma once

// Recorders of what the web pane and the voice-mail side call outside themselves.

#include "core/xml_tag.h"
#include "shell/main_window/main_portraits.h"
#include "shell/main_window/main_voice_mail.h"
#include "shell/web/web_pane.h"
#include "support/call_log.h"

#include <QMap>

#include <memory>

namespace rilo::test {

class RecordingWebPaneServices : public TWebPaneServices {
public:
    void ShowToast(const QString& text) override { log.Add(QStringLiteral("ShowToast"), { text }); }
    bool AudioBusy() override { return audioBusy; }
    void StartPhoneCall(const QString& number, const QString& extension, const QString& name,
        const QString& contactJid, bool isBook, bool isWebCard) override
    {
        // The flags are logged as words in the fifth and sixth places, isBook before isWebCard.
        log.Add(QStringLiteral("StartPhoneCall"),
            { number, extension, name, contactJid, isBook ? QStringLiteral("true") : QStringLiteral("false"),
                isWebCard ? QStringLiteral("true") : QStringLiteral("false") });
    }
    void Logout() override { log.Add(QStringLiteral("Logout")); }
    void FillLoginAccount(const QString& accountId) override { log.Add(QStringLiteral("FillLoginAccount"), { accountId }); }
    void ShowVoiceMailList() override { log.Add(QStringLiteral("ShowVoiceMailList")); }
    void ShowMessageRecorder() override { log.Add(QStringLiteral("ShowMessageRecorder")); }
    void ShowSmsComposer() override { log.Add(QStringLiteral("ShowSmsComposer")); }
    QString OwnNick() override { return ownNick; }
    void ShowFullMode() override { log.Add(QStringLiteral("ShowFullMode")); }

    CallLog log;
    bool audioBusy = false;
    QString ownNick = QStringLiteral("阿丽");
};

// The voice-mail store in memory: what is loaded, and the text of each store written.
class RecordingVoiceMailServices : public TVoiceMailServices {
public:
    std::unique_ptr<TXMLTag> LoadVoiceMailStore() override
    {
        log.Add(QStringLiteral("LoadVoiceMailStore"));
        // The caller gets a copy it may change or keep without touching the test's store. With no
        // store set, it gets an empty UserList element rather than null.
        return store ? TXMLTag::CreateCopy(*store) : std::make_unique<TXMLTag>(QStringLiteral("UserList"));
    }
    bool SaveVoiceMailStore(const TXMLTag& written) override
    {
        // A refused write leaves no trace in saved, and neither outcome is logged. A test of the
        // failure checks that saved did not grow.
        if (!diskHasRoom)
            return false;
        saved << written.ToXml();
        return true;
    }
    void ShowVoiceMailList(const TXMLTag* pushed) override
    {
        // A null element is logged as an empty string, which tells a call without a pushed element
        // from one that carries XML.
        log.Add(QStringLiteral("ShowVoiceMailList"), { pushed ? pushed->ToXml() : QString() });
    }
    void ShowToast(const QString& text) override { log.Add(QStringLiteral("ShowToast"), { text }); }
    void ShowNewVoiceMailToast(const QString& text) override { log.Add(QStringLiteral("ShowNewVoiceMailToast"), { text }); }

    CallLog log;
    std::unique_ptr<TXMLTag> store;
    QStringList saved;
    bool diskHasRoom = true;
};

// The portrait files of the contact side, in memory.
class RecordingPortraitServices : public TPortraitServices {
public:
    bool HasPortraitManager() override { return hasManager; }
    QString GetOwnPortraitFile() override { return ownFile; }
    bool SetOwnPortraitFile(const QString& name, bool custom) override
    {
        // The new name takes effect at once, so a following IsOwnPortraitFile already matches it.
        ownFile = name;
        log.Add(QStringLiteral("SetOwnPortraitFile"), { name, custom ? QStringLiteral("custom") : QStringLiteral("built-in") });
        return true;
    }
    QString GetContactPortraitFile(const QString&, const QString& contact) override
    {
        // The lookup is case-sensitive, unlike the comparison in IsOtherContactsPortraitFile; an
        // unknown contact gives an empty name.
        return contactFiles.value(contact);
    }
    bool SetContactPortraitFile(const QString& contact, const QString& name, bool custom) override
    {
        contactFiles[contact] = name;
        log.Add(QStringLiteral("SetContactPortraitFile"), { contact, name, custom ? QStringLiteral("custom") : QStringLiteral("built-in") });
        return true;
    }
    bool IsOwnPortraitFile(const QString& name) override
    {
        // Only the name asked about is lowered for the list, so an entry such as "Me.png" in
        // ownCustomFiles would never match, while ownFile may have any case.
        return name.compare(ownFile, Qt::CaseInsensitive) == 0 || ownCustomFiles.contains(name.toLower());
    }
    bool IsOtherContactsPortraitFile(const QString& contact, const QString& name) override
    {
        for (auto it = contactFiles.cbegin(); it != contactFiles.cend(); ++it) {
            // The contact's own entry is skipped in whatever case it is written. With bob and
            // carol both on "a.png", asking for bob and "A.PNG" finds carol's entry and gives
            // true; with bob alone it gives false.
            if (it.key().compare(contact, Qt::CaseInsensitive) != 0 && it.value().compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
    void RefreshOwnImages(const QString& name, bool) override { log.Add(QStringLiteral("RefreshOwnImages"), { name }); }
    void RefreshContactImages(const QString& contact, const QString& name, bool) override
    {
        log.Add(QStringLiteral("RefreshContactImages"), { contact, name });
    }
    bool SavePortraitData(const QString& name, const QByteArray& base64) override
    {
        // Logged before the result is given, so an attempt shows up even when saveSucceeds is
        // false. The data stays in its base64 form, not decoded.
        log.Add(QStringLiteral("SavePortraitData"), { name, QString::fromLatin1(base64) });
        return saveSucceeds;
    }
    QString CustomPortraitFolder() override { return customFolder; }

    CallLog log;
    bool hasManager = true;
    bool saveSucceeds = true;
    QString ownFile;
    // The own account's custom pictures, in lower case.
    QStringList ownCustomFiles;
    // Keyed by the contact exactly as passed in, so two spellings that differ in case make two
    // entries.
    QMap<QString, QString> contactFiles;
    QString customFolder;
};

} // namespace rilo::test
