/*
 * Sets up one active account in a temporary folder and records what the preferences dialog asks of
 * the program around it. RecordingOptionsOutside plays both outside roles, answers from plain
 * fields that a test may set, and notes actions in a single log. SetUp leaves the session offline,
 * so a test calls LogIn when it needs a stream, then Open for the dialog. Afterwards it reads
 * sent, Toasts, prefsFired and outside.calls to see what happened.
 */
#pragma once

// The preferences dialog on a logged-in session with a recording stream: the account
// 100001001@example.net with its profile, a language file holding the texts that have no
// built-in default, every toast and every call to the portrait manager and the main window
// recorded.

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "platform/system_text.h"
#include "shell/preferences/options_form.h"
#include "shell/preferences/options_services.h"
#include "support/gui_application.h"
#include "support/qstring_printer.h"
#include "support/recording_services.h"
#include "support/session_fixture.h"
#include "support/widget_events.h"
#include "text/language_strings.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace rilo::test {

// Plain queries such as HasPortraitManager, GetOwnPortraitFile and GetOwnGender are answered
// without a log entry, so counts in calls reflect actions. The label pointers are left out of the
// log too.
class RecordingOptionsOutside : public TOptionsPortraits, public TOptionsMainWindow {
public:
    bool HasPortraitManager() override { return manager; }
    void SetOwnPortrait(bool custom, const QString& accountJid, const QString& chosenFile) override
    {
        calls.Add(u"SetOwnPortrait"_s, { custom ? u"1"_s : u"0"_s, accountJid, chosenFile });
    }
    void AttachOwnPortrait(QLabel*) override { calls.Add(u"AttachOwnPortrait"_s); }
    void DetachOwnPortrait(QLabel*) override { calls.Add(u"DetachOwnPortrait"_s); }
    QString GetOwnPortraitFile(const QString&) override { return portraitFile; }
    bool SelectPortrait(const QString& accountJid, bool& custom, QString& file) override
    {
        calls.Add(u"SelectPortrait"_s, { accountJid });
        // Both outputs are written even when nothing was picked. The result is what tells the
        // caller: an empty pickFile returns false, like a picker that was cancelled.
        custom = pickCustom;
        file = pickFile;
        return !pickFile.isEmpty();
    }
    void ClearPickerInstance() override { calls.Add(u"ClearPickerInstance"_s); }

    void ShowOwnNickAndSign(const QString& nickname, const QString& signature) override
    {
        calls.Add(u"ShowOwnNickAndSign"_s, { nickname, signature });
    }
    QString GetOwnGender() override { return gender; }
    void SetOwnGender(const QString& value) override
    {
        // Stored as well as logged, so a later GetOwnGender returns the new value.
        gender = value;
        calls.Add(u"SetOwnGender"_s, { value });
    }
    void ApplyActiveSkin() override { calls.Add(u"ApplyActiveSkin"_s); }
    void SetSilenceLevel(int level) override { calls.Add(u"SetSilenceLevel"_s, { QString::number(level) }); }
    bool ShowAVWizard(QWidget*) override
    {
        calls.Add(u"ShowAVWizard"_s);
        return wizardOk;
    }

    CallLog calls;
    bool manager = true;
    QString portraitFile;
    bool pickCustom = false;
    QString pickFile;
    QString gender = u"male"_s;
    bool wizardOk = false;
};

class OptionsTest : public SessionFixture {
protected:
    static constexpr const char* kAccount = "100001001";

    void SetUp() override
    {
        EnsureGuiApplication();
        SessionFixture::SetUp();
        // The language file must exist before it is loaded, and the recording Ui must be in
        // context before the session is built from it.
        WriteLanguageFile();
        LoadLanguageStrings(dir.path() + u"/"_s, 936);
        context.Ui = &ui;
        session = std::make_unique<TJabberSession>(dir.filePath(u"RILO.xml"_s), context);
        profile = session->Prefs().AddProfile(QString::fromLatin1(kAccount));
        profile->Username = QString::fromLatin1(kAccount);
        profile->Server = u"example.net"_s;
        profile->Resource = u"home"_s;
        // The settings file is new, so the profile just added is at index 0.
        session->ActivateProfile(0);
        prefsEvents = session->Listen(EventSessionPrefs, [this](const QString&, TXMLTag*) { ++prefsFired; });
    }

    void TearDown() override
    {
        // Teardown runs from the outside in: the dialog goes while its session still exists, then
        // the listener, then the session's fixture, and the language texts last.
        FreeOptions();
        prefsEvents.Reset();
        SessionFixture::TearDown();
        FreeLanguageStrings();
    }

    // The session connected and logged in; nothing it sent so far is kept.
    void LogIn()
    {
        UseRecordingAuth();
        Connect();
        session->SetAuthenticated(true, nullptr);
        // Forgetting the login traffic lets tests count just the requests made afterwards.
        sent.clear();
    }

    TfmOptions& Open()
    {
        // ShowOptions returns the existing dialog if there is one, so a second Open yields the
        // same form with its unsaved edits.
        TfmOptions* form = ShowOptions(context, Outside());
        EXPECT_NE(form, nullptr);
        return *form;
    }

    // One recorder fills both middle places, so portrait calls and main window calls land in the
    // same log, in the order they were made.
    TOptionsOutside Outside() { return { nullptr, &outside, &outside, nullptr }; }

    // The id of the last element sent that holds the text; fails when none.
    QString SentId(const QString& marker)
    {
        // Searching from the end finds the newest request when several hold the marker, so a reply
        // built from this id answers the latest one.
        for (qsizetype i = sent.size() - 1; i >= 0; --i) {
            if (sent[i].contains(marker))
                return XmlFixture(sent[i])->GetAttr(u"id"_s);
        }
        ADD_FAILURE() << "nothing sent with " << marker.toStdString();
        return {};
    }
    // A plain substring match on the whole element, so a namespace or a piece of one serves as the
    // marker.
    QStringList Sent(const QString& marker) const { return sent.filter(marker); }

    QStringList Toasts() const
    {
        QStringList texts;
        for (const QStringList& args : ui.calls.Of(u"ShowRiser"_s))
            texts.append(args.at(0));
        return texts;
    }

    static QString Bare() { return QString::fromLatin1(kAccount) + u"@example.net"_s; }

    void WriteLanguageFile()
    {
        QString text
            = u"[Options]\r\n1118_fac=中国\r\n1285_fac=海外\r\n1369_fac=海外地区\r\n1373_fac=年龄太小\r\n"
              u"1374_fac=年龄太大\r\n1375_msg=消息声音不存在\r\n1376_msg=系统声音不存在\r\n"
              u"1377_msg=被叫声音不存在\r\n1380_fac=自动保留对话的历史记录\r\n"
              u"1381_fac=在此文件夹下保存我的对话记录\r\n1382_fac=更改\r\n1379_fac=消息设置\r\n"_s;
        // Numbers 1335 to 1368 give provinces 1 to 34, and 1102 to 1117 below give occupations 1
        // to 16. Cards used in tests must pick from these names, as 省3 (number 1337) does.
        for (int number = 1335; number <= 1368; ++number)
            text += u"%1_fac=省%2\r\n"_s.arg(number).arg(number - 1334);
        for (int number = 1102; number <= 1117; ++number)
            text += u"%1_fac=职业%2\r\n"_s.arg(number).arg(number - 1101);
        ASSERT_TRUE(QDir(dir.path()).mkpath(u"Language"_s));
        QFile file(dir.filePath(u"Language/lanchs.ini"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Encoded in the same code page, 936, that SetUp passes to the loader; a mismatch would
        // garble the Chinese texts.
        file.write(WideToCodePage(text, 936));
    }

    RecordingUi ui;
    RecordingOptionsOutside outside;
    TJabberProfile* profile = nullptr;
    TListenerHandle prefsEvents;
    int prefsFired = 0;
};

} // namespace rilo::test
