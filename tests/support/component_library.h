#pragma once

#include "platform/component_base.h"

#include <QFile>
#include <QString>

#include <dlfcn.h>

namespace rilo::test {

// A built library of the program, loaded by its absolute path, with its factory and
// registration exports; unloaded when it goes. Loaded() is false, and Error() says why, when
// the library or one of the exports is missing.
class ComponentLibrary {
public:
    explicit ComponentLibrary(const QString& file)
        : handle_(dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL))
    {
        if (!handle_) {
            error_ = QString::fromLocal8Bit(dlerror());
            return;
        }
        create = reinterpret_cast<TCreateObject>(dlsym(handle_, kCreateObjectExport));
        registerServer = reinterpret_cast<TRegisterServer>(dlsym(handle_, kRegisterExport));
        unregisterServer = reinterpret_cast<TRegisterServer>(dlsym(handle_, kUnregisterExport));
        if (!create || !registerServer || !unregisterServer)
            error_ = file + QStringLiteral(" lacks an export");
    }
    ~ComponentLibrary()
    {
        if (handle_)
            dlclose(handle_);
    }
    ComponentLibrary(const ComponentLibrary&) = delete;
    ComponentLibrary& operator=(const ComponentLibrary&) = delete;

    bool Loaded() const { return error_.isEmpty(); }
    const QString& Error() const { return error_; }
    void* Handle() const { return handle_; }

    TCreateObject create = nullptr;
    TRegisterServer registerServer = nullptr;
    TRegisterServer unregisterServer = nullptr;

private:
    void* handle_ = nullptr;
    QString error_;
};

} // namespace rilo::test
