#pragma once

#include "ui/riser_fixture.h"

#include "shell/main_window/main_form.h"
#include "shell/main_window/main_menus.h"
#include "shell/main_window/main_session_reactions.h"
#include "support/recording_main_window.h"
#include "support/runtime_folder.h"
#include "text/language_strings.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QWidget>

#include <memory>

namespace rilo::test {

// The main window's view with its menus and session reactions on a connected session
// (alice@example.net), with recording fakes of the window's other controllers and of the
// windows they reach, the toast manager, simulated time and the built-in language strings.
class MainWindowFixture : public RiserFixture {
protected:
    // Endpoints and broadcasts stay among this test's windows, away from other test programs.
    test::RuntimeFolderScope runtime;

    void SetUp() override
    {
        RiserFixture::SetUp();
        LoadLanguageStrings(QString(), 936);
        form = std::make_unique<TfrmRiloMain>(clock.Source());
        host.state = &form->State;
        menus = std::make_unique<TMainMenus>(*form, *session, host, services);
        reactions = std::make_unique<TMainSessionReactions>(*form, *session, host, services, *menus);
        sent.clear();
    }

    void TearDown() override
    {
        reactions.reset();
        menus.reset();
        form.reset();
        RiserFixture::TearDown();
    }

public:
    // For the tests' tables of cases.
    using SessionFixture::authCalls;
    using SessionFixture::sent;
    using SessionFixture::session;
    using SessionFixture::streamLog;

    void Fire(const QString& event) { session->FireEvent(event, nullptr); }

    // The text of the default toast; empty when none shows.
    QString ToastText() const
    {
        TRiserForm* toast = DefaultToast();
        return toast ? toast->labShowContent->text() : QString();
    }

    // The calls of a recorder as "Name arg ..." lines.
    static QStringList Lines(const CallLog& log)
    {
        QStringList lines;
        for (const Call& call : log.All())
            lines.append(call.Text());
        return lines;
    }

    std::unique_ptr<TfrmRiloMain> form;
    RecordingMainWindowHost host;
    RecordingMainWindowServices services;
    std::unique_ptr<TMainMenus> menus;
    std::unique_ptr<TMainSessionReactions> reactions;
};

} // namespace rilo::test
