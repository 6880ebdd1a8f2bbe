#pragma once

#include "core/wide_string_list.h"

#include <QString>

#include <deque>
#include <memory>
#include <mutex>

namespace rilo {

class TReportController;

// Message 8340 to a report, and its WParam codes.
constexpr int report_message = 8340;
constexpr int report_accepted = 8341;   // LParam: the guID of the reply
constexpr int report_failed = 8342;     // LParam: the record's id
constexpr int report_pass_ended = 8343; // LParam not used

// The message record a worker hands to its report on the GUI thread.
struct TReportMessage {
    int Msg = 0;
    int WParam = 0;
    QString LParam;
    QString Result;
};

// One report item.
class TReportInfo {
public:
    // A new braced GUID as id.
    TReportInfo(TReportController* controller, const QString& reportName);
    virtual ~TReportInfo() = default;
    TReportInfo(const TReportInfo&) = delete;
    TReportInfo& operator=(const TReportInfo&) = delete;

    // Copies the other item's fields.
    virtual void Assign(const TReportInfo& source) = 0;
    // A new item of the same kind and controller, assigned from this one.
    virtual std::unique_ptr<TReportInfo> CreateCopy() const = 0;

    // Hands the item to its controller (freed when there is none).
    static void Post(std::unique_ptr<TReportInfo> item);

    TReportController* Controller = nullptr;
    QString Id;
    QString ReportName;
};

// A queued change of a report's list.
struct TChangedReportInfo {
    static constexpr int kAdd = 0;
    static constexpr int kRemove = 1;

    int Kind = kAdd;
    TReportInfo* Item = nullptr;         // the item (a remove names a held item)
    std::unique_ptr<TReportInfo> Owned;  // an add owns its item until it is applied
};

// First in, first out.
using TChangedReportInfoList = std::deque<TChangedReportInfo>;

// A list of report items keyed by id, owning them. Everything but GetItemCopy runs on the
// GUI thread; a worker reads the list only through GetItemCopy.
class TReport {
public:
    explicit TReport(const QString& name);
    virtual ~TReport();
    TReport(const TReport&) = delete;
    TReport& operator=(const TReport&) = delete;

    const QString& Name() const { return name_; }

    // Not busy: stores the item, true. Busy: queues an add, false. The report owns the item
    // either way.
    virtual bool Add(std::unique_ptr<TReportInfo> item);
    // Not held: false. Busy: queues a remove, false. Otherwise frees the item, true.
    virtual bool Remove(TReportInfo* item);
    // Starts an upload; nothing in the base.
    virtual void Send();
    // A new copy of the item at the index; nullptr out of range.
    virtual std::unique_ptr<TReportInfo> GetItemCopy(int index) const = 0;
    // Add, then Send.
    virtual void Post(std::unique_ptr<TReportInfo> item);
    // Runs every queued change in order.
    void ApplyChanges();

    // Message 8340; nothing in the base.
    virtual void WndProc(TReportMessage& message);

    int Count() const;
    // The held item at the index (GUI thread only); nullptr out of range.
    TReportInfo* Items(int index) const;
    int IndexOfId(const QString& id) const;
    int BusyCount() const { return busy_; }
    const TChangedReportInfoList& Changes() const { return changes_; }

protected:
    // Whether a remove of the item is queued.
    bool RemoveQueued(const TReportInfo* item) const;

    int busy_ = 0;
    TChangedReportInfoList changes_;
    // Guards items_ against the worker's GetItemCopy.
    mutable std::mutex itemsLock_;
    TStringList<TReportInfo> items_;

private:
    QString name_;
};

// The registry of reports by name; it owns them.
class TReportController {
public:
    TReportController();
    ~TReportController();
    TReportController(const TReportController&) = delete;
    TReportController& operator=(const TReportController&) = delete;

    // Registers the report under its own name.
    void AddReport(std::unique_ptr<TReport> report);
    // Every report registered under exactly the item's report name gets the item (each one
    // after the first a copy); the item is freed when none is.
    void Post(std::unique_ptr<TReportInfo> item);

    int Count() const { return reports_.Count(); }
    TReport* Reports(int index) const { return reports_.Objects(index); }
    // The first report registered under the name, or nullptr.
    TReport* Find(const QString& name) const;

private:
    TStringList<TReport> reports_;
};

} // namespace rilo
