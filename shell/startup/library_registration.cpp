/*
 * Loads a shared library just long enough to call its registration export, and reports each
 * failure as an exception that carries the path and the reason.
 */
#include "shell/startup/library_registration.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace rilo {

namespace {

[[noreturn]] void Fail(const QString& path, const char* reason)
{
    throw ERegistrationFailed(QStringLiteral("%1: %2").arg(path, QString::fromUtf8(reason)).toStdString());
}

} // namespace

void RegisterLibrary(const QString& absolutePath)
{
    if (!QFileInfo(absolutePath).isAbsolute())
        Fail(absolutePath, "not an absolute path");
    void* handle = dlopen(QFile::encodeName(absolutePath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        Fail(absolutePath, dlerror());
    const auto entry = reinterpret_cast<TRegisterServer>(dlsym(handle, kRegisterExport));
    const int result = entry ? entry() : -1;
    // Closed before the two checks below, so neither throw leaves the library loaded. From here on
    // entry is only compared with null, no longer called.
    dlclose(handle);
    if (!entry)
        Fail(absolutePath, "no registration export");
    if (result != 0)
        Fail(absolutePath, "the registration failed");
}

} // namespace rilo
