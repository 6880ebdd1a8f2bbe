/*
 * Keeps each string and its owned object together in one vector entry, so that inserting or
 * deleting shifts both and one index serves for both. Objects lends the pointer while the list
 * keeps ownership; TakeObject hands ownership over and leaves the entry in place with a null
 * object. Access by a bad index throws std::out_of_range.
 */
#pragma once

#include <QString>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace rilo {

// A list of UTF-16 strings, each with an optional attached object that the list owns.
template <typename T>
class TWideStringList {
public:
    TWideStringList() = default;
    virtual ~TWideStringList() = default;
    TWideStringList(const TWideStringList&) = delete;
    TWideStringList& operator=(const TWideStringList&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }

    int Add(const QString& text, std::unique_ptr<T> object = nullptr)
    {
        items_.push_back({text, std::move(object)});
        return Count() - 1;
    }
    // index 0..Count(); std::out_of_range otherwise.
    void Insert(int index, const QString& text, std::unique_ptr<T> object = nullptr)
    {
        if (index < 0 || index > Count())
            throw std::out_of_range("string list index out of range");
        items_.insert(items_.begin() + index, Entry{text, std::move(object)});
    }
    void Delete(int index)
    {
        // Count() itself is refused here, unlike in Insert: with 3 entries, 0..2 can be deleted,
        // while Insert also takes 3 and appends.
        if (index < 0 || index >= Count())
            throw std::out_of_range("string list index out of range");
        items_.erase(items_.begin() + index);
    }
    void Clear() { items_.clear(); }

    // Exact comparison; -1 when absent.
    int IndexOf(const QString& text) const
    {
        for (int i = 0; i < Count(); ++i) {
            if (items_[static_cast<size_t>(i)].text == text)
                return i;
        }
        return -1;
    }

    // A negative index becomes a huge size_t, so at() throws for it too. The reference points into
    // the vector and may dangle after Add, Insert, Delete or Clear.
    const QString& Strings(int index) const { return items_.at(static_cast<size_t>(index)).text; }
    void SetString(int index, const QString& text) { items_.at(static_cast<size_t>(index)).text = text; }
    T* Objects(int index) const { return items_.at(static_cast<size_t>(index)).object.get(); }
    void SetObject(int index, std::unique_ptr<T> object)
    {
        // The object held before is destroyed here, so pointers obtained from Objects for this
        // index dangle afterwards.
        items_.at(static_cast<size_t>(index)).object = std::move(object);
    }
    std::unique_ptr<T> TakeObject(int index) { return std::move(items_.at(static_cast<size_t>(index)).object); }

private:
    struct Entry {
        QString text;
        std::unique_ptr<T> object;
    };
    std::vector<Entry> items_;
};

// The system's byte-string list holds the same in this program: text is UTF-16 throughout.
template <typename T>
using TStringList = TWideStringList<T>;

} // namespace rilo
