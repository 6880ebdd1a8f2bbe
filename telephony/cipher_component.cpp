/*
 * Wraps a cipher object that lives in a shared library opened at run time. The three operations go
 * through Object(), which loads the library and creates the object on first need, then hands back
 * the same one. Failures surface as ECipherError; a failed load keeps no handle, so the next call
 * tries again. Text returned by the component is freed with std::free.
 */
#include "telephony/cipher_component.h"

#include "platform/system_text.h"
#include "telephony/vormac/tessquil_api.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <memory>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

[[noreturn]] void Fail(const QString& what)
{
    throw ECipherError(what.toStdString());
}

// The code is shown as eight zero-padded hex digits: 0x1F would read 0x0000001f and -1 would read
// 0xffffffff.
void CheckResult(TResult result, const char* operation)
{
    if (!Succeeded(result))
        Fail(u"cipher %1 failed (0x%2)"_s.arg(QString::fromLatin1(operation))
                 .arg(static_cast<uint32_t>(result), 8, 16, QLatin1Char('0')));
}

// Owns a result string of the component.
template <class TChar> using TResultText = std::unique_ptr<TChar, decltype(&std::free)>;

// The pointer leads into the string's own buffer, so it holds only while the text lives unchanged.
const char16_t* Chars(const QString& text)
{
    return reinterpret_cast<const char16_t*>(text.utf16());
}

// Calls Decipher or Encipher, which share their shape.
QString CallKeyed(ITessquil& object,
    TResult (ITessquil::*operation)(const char16_t*, int32_t, const char16_t*, int32_t, char16_t**),
    const QString& key, const QString& data, const char* name)
{
    char16_t* raw = nullptr;
    const TResult result = (object.*operation)(
        Chars(key), static_cast<int32_t>(key.size()), Chars(data), static_cast<int32_t>(data.size()), &raw);
    // Ownership is taken before the check, so the buffer is freed even when CheckResult throws.
    const TResultText<char16_t> text(raw, &std::free);
    CheckResult(result, name);
    // No length comes back: the text ends at its first zero character, and a null result gives an
    // empty string.
    return text ? QString::fromUtf16(text.get()) : QString();
}

} // namespace

TCipherComponent::TCipherComponent(const QString& programFolder)
    : path_(LibraryPath(programFolder))
{
}

TCipherComponent::~TCipherComponent()
{
    Unload();
}

QString TCipherComponent::LibraryPath(const QString& programFolder)
{
    // Never a path relative to the current folder: that would load whatever lies there.
    if (programFolder.isEmpty() || !QDir::isAbsolutePath(programFolder))
        return {};
    // Folds doubled slashes, so a folder given with a trailing slash yields the same path.
    return QDir::cleanPath(programFolder + u'/' + QString::fromLatin1(kVormacLibraryPath));
}

void TCipherComponent::Unload()
{
    // The object's code lives in the library: release it before unloading.
    object_.Reset();
    if (handle_) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

ITessquil& TCipherComponent::Object()
{
    if (object_)
        return *object_.Get();
    if (path_.isEmpty())
        Fail(u"cipher library: no program folder"_s);
    if (!handle_) {
        // RTLD_NOW makes unresolved symbols fail here rather than in a later call; RTLD_LOCAL
        // keeps the library's symbols from libraries loaded afterwards.
        handle_ = dlopen(QFile::encodeName(path_).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_)
            Fail(u"cipher library: %1"_s.arg(QString::fromLocal8Bit(dlerror())));
    }
    const auto create = reinterpret_cast<TCreateObject>(dlsym(handle_, kCreateObjectExport));
    if (!create) {
        // Dropping the handle makes the next call load the file afresh.
        Unload();
        Fail(u"cipher library: %1 lacks %2"_s.arg(path_, QString::fromLatin1(kCreateObjectExport)));
    }
    CheckResult(create(&CLSID_Tessquil, &IID_ITessquil, object_.Out()), "object creation");
    return *object_.Get();
}

QString TCipherComponent::Digest(const QString& data)
{
    const QByteArray bytes = WideToAnsi(data);
    char* raw = nullptr;
    const TResult result = Object().Digest(bytes.constData(), static_cast<int32_t>(bytes.size()), &raw);
    const TResultText<char> text(raw, &std::free);
    CheckResult(result, "digest");
    return text ? AnsiToWide(QByteArray(text.get())) : QString();
}

QString TCipherComponent::Decipher(const QString& key, const QString& data)
{
    return CallKeyed(Object(), &ITessquil::Decipher, key, data, "decipher");
}

QString TCipherComponent::Encipher(const QString& key, const QString& data)
{
    return CallKeyed(Object(), &ITessquil::Encipher, key, data, "encipher");
}

} // namespace rilo
