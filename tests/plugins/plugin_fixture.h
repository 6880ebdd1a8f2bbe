#pragma once

#include "plugins/vexa_controller.h"
#include "support/gui_session_fixture.h"
#include "support/recording_vexa_host.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace rilo::test {

// A session (recording stream) with the plug-in controller over it; the test's folder is the
// program folder, whose "Plugins" folder the controller scans.
class PluginFixture : public GuiSessionFixture {
protected:
    void SetUp() override
    {
        GuiSessionFixture::SetUp();
        MakeConnectedSession();
        link = std::make_shared<TAutomationLink>(TAutomationLink { session.get() });
        pluginFolder = dir.filePath(QStringLiteral("Plugins"));
        ASSERT_TRUE(QDir().mkpath(pluginFolder));
        host = std::make_unique<RecordingVexaHost>();
        controller = new TVexaController(link, *host, pluginFolder);
        previousSink = SetPluginFailureSink([this](const QString& plugin, const QString& member, TResult) {
            failures.append(plugin + QStringLiteral(" ") + member);
        });
    }

    void TearDown() override
    {
        if (controller) {
            controller->UnloadPlugins();
            controller->Release();
        }
        SetPluginFailureSink(previousSink);
        host.reset();
        link->Session = nullptr;
        for (void* library : libraries)
            dlclose(library);
        GuiSessionFixture::TearDown();
    }

    // Copies a built library into the plug-in folder; its path there.
    QString Install(const QString& library, const QString& folder = QString())
    {
        const QString target
            = QDir(folder.isEmpty() ? pluginFolder : folder).filePath(QFileInfo(library).fileName());
        EXPECT_TRUE(QFile::copy(library, target)) << target.toStdString();
        return target;
    }

    // The probe plug-in's log of calls, one a line; the probe library stays loaded meanwhile.
    QStringList ProbeLog()
    {
        void* library = Probe();
        auto log = reinterpret_cast<const char16_t* (*)()>(dlsym(library, "ProbeLog"));
        return QString::fromUtf16(log()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Empties the probe's log; with failProcess its Process fails from now on.
    void ResetProbe(bool failProcess = false)
    {
        reinterpret_cast<void (*)(bool)>(dlsym(Probe(), "ProbeReset"))(failProcess);
    }

    void* Probe()
    {
        const QString path
            = QFileInfo(QDir(pluginFolder).filePath(QStringLiteral("RiloProbe.so"))).canonicalFilePath();
        void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(library, nullptr) << dlerror();
        libraries.push_back(library);
        return library;
    }

    TAutomationLinkPtr link;
    // Made once the application exists (its menus are widgets).
    std::unique_ptr<RecordingVexaHost> host;
    QString pluginFolder;
    TVexaController* controller = nullptr;
    QStringList failures;
    TPluginFailureSink previousSink;
    std::vector<void*> libraries;
};

} // namespace rilo::test
