#pragma once

#include "core/session_context.h"
#include "core/xml_tag.h"
#include "shell/shell_window_services.h"

#include <QApplication>
#include <QStringList>
#include <QWidget>

namespace rilo::test {

// The widget application the window routines need, made once per test program.
inline void EnsureGuiApplication()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = { name, nullptr };
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
}

// Records the toasts and sounds of the session's user interface.
class RecordingSessionUi : public TSessionUi {
public:
    void ShowRiser(const QString& text) override { risers.append(text); }
    void PlayNotifySound(int kind) override { sounds.append(kind); }

    QStringList risers;
    QList<int> sounds;
};

// The main window's services as a test sets them.
class FakeShellWindowServices : public TShellWindowServices {
public:
    QWidget* MainWindow() override { return mainWindow; }
    bool GetLastInputInfo(std::uint32_t& lastInputTick) override
    {
        if (!hasIdleSource)
            return false;
        lastInputTick = lastInput;
        return true;
    }
    void DebugLog(const QString& text) override { debugLines.append(text); }
    void IqResult(const QString& event, TXMLTag* tag) override
    {
        iqResults.append(event + u' ' + (tag ? tag->ToXml() : QString()));
    }

    QWidget* mainWindow = nullptr;
    bool hasIdleSource = false;
    std::uint32_t lastInput = 0;
    QStringList debugLines;
    QStringList iqResults;
};

} // namespace rilo::test
