#include "text/text_filter.h"

#include "platform/system_text.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace rilo {

TTextFilter::~TTextFilter()
{
    Free();
}

QString TTextFilter::LibraryPath(const QString& programFolder, int codePage)
{
    QString name;
    if (codePage == 936)
        name = u"Sendrol.so"_s;
    else if (codePage == 950)
        name = u"Sendrol2.so"_s;
    else
        return {};
    // Never a path relative to the current folder: that would load whatever library
    // happens to lie there.
    if (programFolder.isEmpty() || !QDir::isAbsolutePath(programFolder))
        return {};
    return QDir::cleanPath(programFolder + u"/Rilo/Dlls/"_s + name);
}

bool TTextFilter::Load(const QString& programFolder, int codePage)
{
    Free();
    const QString path = LibraryPath(programFolder, codePage);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    handle_ = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        return false;
    check_ = reinterpret_cast<TCheckStringUseRex>(dlsym(handle_, "CheckStringUseRex"));
    if (!check_)
        return false;
    enabled_ = true;
    return true;
}

void TTextFilter::Free()
{
    enabled_ = false;
    check_ = nullptr;
    if (handle_) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void TTextFilter::Filter(const QString& text, QString& result)
{
    if (!enabled_) {
        result = text;
        return;
    }
    char16_t* filtered = nullptr;
    const char16_t* input = text.isEmpty() ? nullptr : reinterpret_cast<const char16_t*>(text.utf16());
    int32_t failed = 1;
    try {
        failed = check_(&filtered, input);
    } catch (...) {
        // A library that breaks the rule and lets an exception out counts as an error.
        failed = 1;
    }
    QString out;
    if (!failed && filtered)
        out = QString::fromUtf16(filtered);
    // Whatever the library assigned is ours to free, also after an error.
    std::free(filtered);
    if (failed) {
        // The text goes out unfiltered, now and for the rest of the run; nobody is told.
        enabled_ = false;
        result = text;
        return;
    }
    result = out;
}

namespace {

TTextFilter& ProgramFilter()
{
    static TTextFilter filter;
    return filter;
}

} // namespace

bool LoadTextFilter(const QString& programFolder)
{
    return ProgramFilter().Load(programFolder, SystemCodePage());
}

void FreeTextFilter()
{
    ProgramFilter().Free();
}

void FilterText(const QString& text, QString& result)
{
    ProgramFilter().Filter(text, result);
}

QString FilterText(const QString& text)
{
    QString result;
    FilterText(text, result);
    return result;
}

} // namespace rilo
