#pragma once

#include "core/pref_controller.h"
#include "platform/registry_store.h"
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
