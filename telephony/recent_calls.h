#pragma once

#include "telephony/call_files.h"

#include <QString>

#include <vector>

namespace rilo {

// One recent call.
struct TCallerInfo {
    QString name;
    QString phone;
    QString dtmf;
    QString jid;
    bool isbook = false;
    bool iswebcard = false;

    bool operator==(const TCallerInfo&) const = default;
};

// The last twenty numbers called, newest first, kept in "Rilo/RecentCall/<user>.xml" of the
// program folder.
class TRecentCallList {
public:
    static constexpr int kMaxEntries = 20;

    explicit TRecentCallList(TCallFileEnvironment environment);

    QString FileName() const { return environment_.FileName(QStringLiteral("RecentCall")); }

    // Reads the file again. An entry that cannot be read is skipped; the others are kept.
    void LoadFile();
    // Puts the entry first (an empty name becomes the own user name) and writes the file.
    // False when nothing was written (no folder, too little space: a toast says which).
    bool AddEntry(const QString& name, const QString& phone, const QString& dtmf, const QString& jid, bool isbook,
        bool iswebcard);
    // True when the first entry has exactly these three texts.
    bool Exists(const QString& name, const QString& phone, const QString& dtmf) const;

    const std::vector<TCallerInfo>& Entries() const { return entries_; }
    int Count() const { return static_cast<int>(entries_.size()); }

    // The file's bytes for the entries.
    static QByteArray FileBytes(const std::vector<TCallerInfo>& entries);
    // The entries of a file's text (at most twenty).
    static std::vector<TCallerInfo> ParseText(const QString& text);

private:
    TCallFileEnvironment environment_;
    std::vector<TCallerInfo> entries_;
};

} // namespace rilo
