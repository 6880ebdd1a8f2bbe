#pragma once

#include "core/wide_string_list.h"

#include <QHash>
#include <QString>

#include <memory>
#include <utility>

namespace rilo {

// A string list with a hash index of its strings, for lists of thousands of contacts. It holds
// the plain list as a member, so that no change can pass the index by.
template <typename T>
class TIndexedStringList {
public:
    int Count() const { return list_.Count(); }
    const QString& Strings(int index) const { return list_.Strings(index); }
    T* Objects(int index) const { return list_.Objects(index); }

    int Add(const QString& text, std::unique_ptr<T> object = nullptr)
    {
        T* raw = object.get();
        const int index = list_.Add(text, std::move(object));
        if (index_.contains(text))
            duplicates_ = true;
        else
            index_.insert(text, raw);
        return index;
    }
    void Insert(int index, const QString& text, std::unique_ptr<T> object = nullptr)
    {
        list_.Insert(index, text, std::move(object));
        Reindex();
    }
    void Delete(int index)
    {
        const QString text = list_.Strings(index);
        list_.Delete(index);
        index_.remove(text);
        if (duplicates_) {
            const int next = list_.IndexOf(text);
            if (next >= 0)
                index_.insert(text, list_.Objects(next));
        }
    }
    void Clear()
    {
        list_.Clear();
        index_.clear();
        duplicates_ = false;
    }
    void SetString(int index, const QString& text)
    {
        list_.SetString(index, text);
        Reindex();
    }
    void SetObject(int index, std::unique_ptr<T> object)
    {
        list_.SetObject(index, std::move(object));
        Reindex();
    }
    std::unique_ptr<T> TakeObject(int index)
    {
        std::unique_ptr<T> object = list_.TakeObject(index);
        Reindex();
        return object;
    }

    // Exact comparison; -1 when absent.
    int IndexOf(const QString& text) const
    {
        const auto found = index_.constFind(text);
        if (found == index_.constEnd())
            return -1;
        for (int i = 0; i < list_.Count(); ++i) {
            if (list_.Objects(i) == found.value() && list_.Strings(i) == text)
                return i;
        }
        return list_.IndexOf(text);
    }
    // The object of the first entry with that text; nullptr when none.
    T* FindObject(const QString& text) const { return index_.value(text, nullptr); }

private:
    void Reindex()
    {
        index_.clear();
        duplicates_ = false;
        for (int i = 0; i < list_.Count(); ++i) {
            if (index_.contains(list_.Strings(i)))
                duplicates_ = true;
            else
                index_.insert(list_.Strings(i), list_.Objects(i));
        }
    }

    TWideStringList<T> list_;
    QHash<QString, T*> index_;
    bool duplicates_ = false;
};

} // namespace rilo
