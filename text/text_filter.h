#pragma once

#include <QString>

#include <cstdint>

namespace rilo {

// The filter library's one export. It assigns the filtered text to *result (a
// NUL-terminated malloc'd string; null for the empty text; it frees the old value of
// *result first) and returns non-zero when the filter raised an error. A null text is
// the empty text.
using TCheckStringUseRex = int32_t (*)(char16_t** result, const char16_t* text);

// The outgoing-text filter: a library under the program folder, chosen by code page,
// "Rilo/Dlls/Sendrol.so" for 936 and "Rilo/Dlls/Sendrol2.so" for 950. Loaded and
// called on the GUI thread only.
class TTextFilter {
public:
    TTextFilter() = default;
    ~TTextFilter();
    TTextFilter(const TTextFilter&) = delete;
    TTextFilter& operator=(const TTextFilter&) = delete;

    // The library's absolute path for the program folder and code page; empty when the
    // code page has no filter or the folder is not absolute.
    static QString LibraryPath(const QString& programFolder, int codePage);

    // Loads the library and binds its export; false when the file is missing, does not
    // load or lacks the export (the library then stays loaded until Free).
    bool Load(const QString& programFolder, int codePage);
    void Free();

    // The filtered text while the filter is enabled, else the text unchanged. After the
    // filter's first error it stays off until the library is loaded again.
    void Filter(const QString& text, QString& result);

    bool IsLoaded() const { return handle_ != nullptr; }
    bool IsEnabled() const { return enabled_; }

private:
    void* handle_ = nullptr;
    TCheckStringUseRex check_ = nullptr;
    bool enabled_ = false;
};

// The program's filter, from the program folder (the session context's); the system code
// page decides the library. The start-up ends the program when this returns false.
bool LoadTextFilter(const QString& programFolder);
// Unloads the program's filter (final clean-up).
void FreeTextFilter();

// Callers replace what they send or store by the result.
void FilterText(const QString& text, QString& result);
QString FilterText(const QString& text);

} // namespace rilo
