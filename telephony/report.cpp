/*
 * Keeps lists of outgoing report items and routes each new item to the reports registered under
 * its name. An item goes from TReportInfo::Post to its controller, which hands it to each matching
 * report's Post, and that adds it and calls Send. While busy_ is above 0 a report leaves items_
 * alone and queues adds and removes in changes_, so a worker stepping through by index meets a
 * list that does not shift; ApplyChanges replays the queue afterwards.
 */
#include "telephony/report.h"

#include <QUuid>

#include <vector>

namespace rilo {

// ---- TReportInfo ----

TReportInfo::TReportInfo(TReportController* controller, const QString& reportName)
    : Controller(controller), Id(QUuid::createUuid().toString(QUuid::WithBraces).toUpper()), ReportName(reportName)
{
}

void TReportInfo::Post(std::unique_ptr<TReportInfo> item)
{
    if (item && item->Controller)
        item->Controller->Post(std::move(item));
}

// ---- TReport ----

TReport::TReport(const QString& name) : name_(name) {}

TReport::~TReport() = default;

bool TReport::Add(std::unique_ptr<TReportInfo> item)
{
    if (!item)
        return false;
    if (busy_ > 0) {
        TChangedReportInfo change;
        change.Kind = TChangedReportInfo::kAdd;
        change.Item = item.get();
        change.Owned = std::move(item);
        changes_.push_back(std::move(change));
        return false;
    }
    std::lock_guard lock(itemsLock_);
    // Copied first: the move in the next call may empty item before its id is read.
    const QString id = item->Id;
    items_.Add(id, std::move(item));
    return true;
}

bool TReport::Remove(TReportInfo* item)
{
    int index = -1;
    for (int i = 0; i < items_.Count(); ++i) {
        if (items_.Objects(i) == item) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return false;
    if (busy_ > 0) {
        TChangedReportInfo change;
        change.Kind = TChangedReportInfo::kRemove;
        change.Item = item;
        changes_.push_back(std::move(change));
        return false;
    }
    std::lock_guard lock(itemsLock_);
    items_.Delete(index);
    return true;
}

void TReport::Send() {}

void TReport::Post(std::unique_ptr<TReportInfo> item)
{
    // Add comes before Send: an override of Send that raises busy_ would otherwise turn this very
    // item into a queued change.
    Add(std::move(item));
    Send();
}

// Needs busy_ at 0: above it, Add and Remove push the change back onto the queue and the loop
// would not end.
void TReport::ApplyChanges()
{
    while (!changes_.empty()) {
        TChangedReportInfo change = std::move(changes_.front());
        changes_.pop_front();
        if (change.Kind == TChangedReportInfo::kRemove)
            Remove(change.Item);
        else
            Add(std::move(change.Owned));
    }
}

void TReport::WndProc(TReportMessage&) {}

int TReport::Count() const
{
    std::lock_guard lock(itemsLock_);
    return items_.Count();
}

TReportInfo* TReport::Items(int index) const
{
    std::lock_guard lock(itemsLock_);
    // A negative index gives nullptr, so the result of IndexOfId can be passed in unchecked.
    return index >= 0 && index < items_.Count() ? items_.Objects(index) : nullptr;
}

int TReport::IndexOfId(const QString& id) const
{
    std::lock_guard lock(itemsLock_);
    return items_.IndexOf(id);
}

bool TReport::RemoveQueued(const TReportInfo* item) const
{
    for (const TChangedReportInfo& change : changes_) {
        if (change.Kind == TChangedReportInfo::kRemove && change.Item == item)
            return true;
    }
    return false;
}

// ---- TReportController ----

TReportController::TReportController() = default;

TReportController::~TReportController() = default;

void TReportController::AddReport(std::unique_ptr<TReport> report)
{
    if (!report)
        return;
    const QString name = report->Name();
    reports_.Add(name, std::move(report));
}

void TReportController::Post(std::unique_ptr<TReportInfo> item)
{
    if (!item)
        return;
    std::vector<TReport*> targets;
    for (int i = 0; i < reports_.Count(); ++i) {
        if (reports_.Strings(i) == item->ReportName)
            targets.push_back(reports_.Objects(i));
    }
    if (targets.empty())
        return;
    // Copies go out before the original, which is moved away below. With three matching reports,
    // the second and third get copies, then the first gets the item itself.
    for (size_t i = 1; i < targets.size(); ++i)
        targets[i]->Post(item->CreateCopy());
    targets.front()->Post(std::move(item));
}

TReport* TReportController::Find(const QString& name) const
{
    const int index = reports_.IndexOf(name);
    return index >= 0 ? reports_.Objects(index) : nullptr;
}

} // namespace rilo
