#pragma once

#include "platform/component_base.h"

#include <QString>

#include <stdexcept>

namespace rilo {

class ITessquil;

// A cipher operation failed, or the cipher library could not be loaded or made no object.
class ECipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The client's wrapper of the cipher class Tessquil in "Rilo/Dlls/Vormac.so" of the program
// folder. Made once at start-up; the library is loaded and the object created on first use,
// and both are released when the wrapper goes. Used on the GUI thread only.
class TCipherComponent {
public:
    explicit TCipherComponent(const QString& programFolder);
    ~TCipherComponent();
    TCipherComponent(const TCipherComponent&) = delete;
    TCipherComponent& operator=(const TCipherComponent&) = delete;

    // The library's absolute path; empty when the folder is not absolute.
    static QString LibraryPath(const QString& programFolder);

    // Each throws ECipherError when the operation fails.
    // The digest of the text in the system code page (its byte length is the data length);
    // the digest text comes back through the same code page.
    QString Digest(const QString& data);
    // The key is passed with its length in characters (48 for a valid key).
    QString Decipher(const QString& key, const QString& data);
    QString Encipher(const QString& key, const QString& data);

private:
    ITessquil& Object();
    void Unload();

    QString path_;
    void* handle_ = nullptr;
    TComPtr<ITessquil> object_;
};

} // namespace rilo
