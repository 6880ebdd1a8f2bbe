/*
 * Runs each test on a controller of its own, with a temporary folder as program folder. SetUp
 * redirects the per-user folders first and creates the registry store before the controller, which
 * takes a plain pointer to it.
 */
#pragma once

#include "core/pref_controller.h"
#include "platform/registry_store.h"
#include "support/test_folders.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace rilo::test {

// Preferences on a temporary "RILO.xml", with the registry and per-user folders there too.
class PrefsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folders.emplace(dir.path());
        environment.SetProgramFolder(dir.path());
        registry = std::make_unique<TRegistryStore>(dir.filePath(QStringLiteral("registry.ini")));
        prefs = std::make_unique<TPrefController>(PrefsPath(), environment, registry.get());
    }
    void TearDown() override
    {
        // The controller goes before the registry it was given and before the folder redirection
        // ends.
        prefs.reset();
        folders.reset();
    }
    QString PrefsPath() const { return dir.filePath(QStringLiteral("RILO.xml")); }

    QTemporaryDir dir;
    std::optional<TestFolders> folders;
    TPrefEnvironment environment;
    std::unique_ptr<TRegistryStore> registry;
    std::unique_ptr<TPrefController> prefs;
};

} // namespace rilo::test
