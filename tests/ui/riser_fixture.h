#pragma once

#include "support/gui_application.h"
#include "support/recording_shell_services.h"
#include "support/recording_wave_player.h"
#include "support/session_fixture.h"
#include "ui/riser_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <memory>

namespace rilo::test {

// A connected session (its preferences), the toast manager on simulated time, a 1024 x 768
// screen with the panel at the bottom, a recording sound player and main window, and the
// built-in sounds in the program folder.
class RiserFixture : public SessionFixture {
protected:
    void SetUp() override
    {
        EnsureGuiApplication();
        SessionFixture::SetUp();
        MakeConnectedSession();
        player = RecordingWavePlayer();
        windows = RecordingShellWindow();
        TRiserEnvironment environment;
        environment.Timers = clock.Source();
        environment.Screen = [this] { return std::pair { screen, workArea }; };
        environment.Prefs = [this] { return &session->Prefs(); };
        environment.ProgramFolder = dir.path();
        environment.Player = &player;
        environment.Windows = &windows;
        manager = std::make_unique<TRiserWindowMgr>(environment);
        for (const char* name : { "MessageSound.wav", "SystemSound.wav", "CalledSound.wav", "HangUp.wav" })
            WriteFile(QStringLiteral("Rilo/Wave/") + QString::fromLatin1(name));
    }

    void TearDown() override
    {
        manager.reset();
        SessionFixture::TearDown();
    }

    // An empty file of the test's folder; its path.
    QString WriteFile(const QString& name)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    TRiserForm* Toast(const QString& key) const { return manager->FindToast(RiserKey(0, key)); }
    TRiserForm* DefaultToast() const { return Toast(QString()); }
    size_t ToastCount() const { return manager->Toasts().size(); }
    // The slide in runs to its end (nine steps).
    void SlideIn() { clock.Advance(9 * TRiserForm::kStepMs); }
    // Frees the closed toasts.
    static void FreeClosed() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    QRect screen { 0, 0, 1024, 768 };
    QRect workArea { 0, 0, 1024, 738 };
    RecordingWavePlayer player;
    RecordingShellWindow windows;
    std::unique_ptr<TRiserWindowMgr> manager;
};

} // namespace rilo::test
