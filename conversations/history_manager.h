#pragma once

// The in-memory cache of parsed history entries, shared by the chat windows and the history
// viewer: an entry's messages are held only while a viewer of that contact has loaded them.

#include "conversations/history_file.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace rilo {

class TXMLTag;

class THistoryInfo {
public:
    THistoryInfo();
    ~THistoryInfo();
    THistoryInfo(const THistoryInfo&) = delete;
    THistoryInfo& operator=(const THistoryInfo&) = delete;

    int UseCount() const { return useCount_; }
    bool Loaded() const { return loaded_; }
    // The cached entries, newest first; nullptr when none are held.
    TXMLTag* Head() const { return head_.get(); }

    // One more chat window or viewer holds the entry.
    void Acquire() { ++useCount_; }
    // One user less; the last one empties the entry.
    void Release();
    // A freshly logged entry (already in the file): kept first in Head while the file is
    // loaded, freed otherwise.
    void Add(std::unique_ptr<TXMLTag> entry);
    // Reads the file into Head the first time (a missing file is an empty history); later
    // calls give the cache.
    TXMLTag& Load(const QString& fileName);
    // Head, created empty when missing.
    TXMLTag& GetHead();

    // The viewer's delete: writes the file anew without the given entries of Head (or
    // without any), then drops them from the cache. The file is replaced through a temporary
    // file; when that fails nothing changes and the result is false.
    bool DeleteEntries(const QString& fileName, const std::vector<const TXMLTag*>& entries,
        const TSaveFileCommit& commit = {});
    bool DeleteAll(const QString& fileName, const TSaveFileCommit& commit = {});

private:
    int useCount_ = 0;
    bool loaded_ = false;
    std::unique_ptr<TXMLTag> head_;
};

// One per program: the entries by contact user, looked up ignoring case, never removed.
class THistoryManager {
public:
    THistoryManager();
    ~THistoryManager();
    THistoryManager(const THistoryManager&) = delete;
    THistoryManager& operator=(const THistoryManager&) = delete;

    // The contact's entry, created unused and not loaded when missing.
    THistoryInfo& GetInfo(const QString& contactUser);
    int Count() const { return static_cast<int>(entries_.size()); }

private:
    QHash<QString, std::shared_ptr<THistoryInfo>> entries_;
};

} // namespace rilo
