#pragma once

#include "core/session_context.h"
#include "support/scoped_env.h"

#include <QFile>
#include <QString>

namespace rilo::test {

// Points the per-user configuration folder into a test's own folder for the life of the
// object, and the program folder of the context, when given, there too.
class TestFolders {
public:
    explicit TestFolders(const QString& root)
        : configHome_("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")))
    {
    }
    TestFolders(const QString& root, TSessionContext& context)
        : TestFolders(root)
    {
        context.SetProgramFolder(root);
    }
    TestFolders(const TestFolders&) = delete;
    TestFolders& operator=(const TestFolders&) = delete;

private:
    ScopedEnv configHome_;
};

} // namespace rilo::test
