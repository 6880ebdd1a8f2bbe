#pragma once

#include "support/scoped_env.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace rilo::test {

// Points the per-user runtime folder (named objects, window endpoints) into a folder of the
// test's own for the life of the object; processes started meanwhile inherit it.
class RuntimeFolderScope {
public:
    RuntimeFolderScope() = default;
    RuntimeFolderScope(const RuntimeFolderScope&) = delete;
    RuntimeFolderScope& operator=(const RuntimeFolderScope&) = delete;

    QString Root() const { return root_.path(); }
    // The folder the platform layer uses below the root.
    QString Folder() const { return root_.path() + QStringLiteral("/rilo/"); }

private:
    QTemporaryDir root_;
    ScopedEnv runtimeDir_ { "XDG_RUNTIME_DIR", QFile::encodeName(root_.path()) };
};

} // namespace rilo::test
