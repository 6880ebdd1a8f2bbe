#pragma once

#include "core/pref_controller.h"
#include "core/xml_tag.h"
#include "platform/registry_store.h"
#include "support/call_log.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace rilo::test {

// A screen of the given size and work area, with a fixed icon font.
class FakeScreenMetrics : public TScreenMetrics {
public:
    FakeScreenMetrics(QRect screen, QRect workArea)
        : screen_(screen)
        , workArea_(workArea)
    {
    }
    QRect ScreenRect() const override { return screen_; }
    QRect WorkArea() const override { return workArea_; }
    TIconFont IconFont() const override
    {
        return TIconFont { QStringLiteral("Noto Sans CJK SC"), 10, -16777208 };
    }

private:
    QRect screen_;
    QRect workArea_;
};

// A window whose place the preferences keep: it holds its class name, border and sizes, which
// the test sets and reads.
class FakePrefForm : public TPrefForm {
public:
    QString ClassName() const override { return className; }
    bool HasDialogBorder() const override { return dialog; }
    QRect Bounds() const override { return bounds; }
    int ClientWidth() const override { return clientWidth; }
    int ClientHeight() const override { return clientHeight; }
    void SetBounds(int left, int top, int width, int height) override
    {
        bounds = QRect(left, top, width, height);
    }
    void SetClientWidth(int width) override { clientWidth = width; }
    void SetClientHeight(int height) override { clientHeight = height; }

    QString className = QStringLiteral("TfrmRoster");
    bool dialog = false;
    QRect bounds { 100, 100, 300, 400 };
    int clientWidth = 292;
    int clientHeight = 370;
};

// The session as the preferences see it: records FireEvent (the event and the element's XML,
// empty without one).
class RecordingPrefSession : public TPrefSession {
public:
    void FireEvent(const QString& event, TXMLTag* tag) override
    {
        calls.Add(QStringLiteral("FireEvent"), { event, tag ? tag->ToXml() : QString() });
    }

    CallLog calls;
};

// Preferences on a program folder (with its "Rilo/" folder), per-user configuration and data
// homes and a registry store of the test's own, with the defaults documents loaded; the
// environment is put back after.
class PrefFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        programFolder = dir.filePath(QStringLiteral("program")) + u'/';
        ASSERT_TRUE(QDir().mkpath(programFolder + QStringLiteral("Rilo")));
        environment.SetProgramFolder(programFolder);
        environment.LoadDefaultDocuments();
        prefsFile = programFolder + QStringLiteral("Rilo/RILO.xml");
        registry = std::make_unique<TRegistryStore>(dir.filePath(QStringLiteral("registry.ini")));
    }

    void TearDown() override
    {
        environment.SetScreenMetrics(nullptr);
        environment.SetLangStr({});
        environment.FreeDefaultDocuments();
    }

    // The preferences of the file (by default the program's own).
    std::unique_ptr<TPrefController> Open(const QString& path = QString())
    {
        return std::make_unique<TPrefController>(
            path.isEmpty() ? prefsFile : path, environment, registry.get(), &recentCall);
    }

    // Points the per-user configuration home somewhere else (within the test's folder or not).
    void UseConfigHome(const QString& path) { configHome.Set(QFile::encodeName(path)); }

    QTemporaryDir dir;
    ScopedEnv configHome { "XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))) };
    ScopedEnv dataHome { "XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))) };
    QString programFolder;
    QString prefsFile;
    TPrefEnvironment environment;
    std::unique_ptr<TRegistryStore> registry;
    TRecentCallSettings recentCall;
};

} // namespace rilo::test
