#pragma once

// A session on a program folder of the test's own (the per-user data folder inside it too), for
// the portrait manager and the portrait picker: toasts and the free disk space recorded and set.

#include "contacts/face_image_mgr.h"
#include "support/gui_application.h"
#include "support/scoped_env.h"
#include "support/session_fixture.h"

#include <QFile>

#include <memory>

namespace rilo::test {

class PortraitFixture : public SessionFixture {
protected:
    static inline const QString kAccount = QStringLiteral("alice@example.net");

    void SetUp() override
    {
        SessionFixture::SetUp();
        EnsureGuiApplication();
        MakeSession();
        program = dir.path() + u'/';
    }

    TPelkFaceImagMgr::TEnvironment Environment()
    {
        TPelkFaceImagMgr::TEnvironment environment;
        environment.ProgramFolder = program;
        environment.Toast = [this](const QString& text) { toasts << text; };
        environment.FreeSpace = [this](const QString&) { return freeSpace; };
        return environment;
    }

    std::unique_ptr<TPelkFaceImagMgr> Make()
    {
        return std::make_unique<TPelkFaceImagMgr>(session.get(), kAccount, Environment());
    }

    QString program;
    QStringList toasts;
    qint64 freeSpace = qint64(1) << 40;
    ScopedEnv dataHome { "XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data")) };
};

} // namespace rilo::test
