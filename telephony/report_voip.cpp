/*
 * Sends call records to a web service from a worker thread and spools to disk what could not be
 * delivered. Send raises busy_ and sets the wake event; the worker then walks the list by index
 * through GetItemCopy, tries each record up to three times and hands the outcomes to WndProc.
 * Removes and new records wait in changes_ until the pass ends, when they are applied and another
 * pass starts. Spooled records are loaded before the worker starts, and the destructor saves the
 * rest once the worker has been joined.
 */
#include "telephony/report_voip.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

constexpr int kAttempts = 3;

// The record's Id goes out as both guID and id; the guID of the reply later picks the record to
// remove.
Report MakeReport(const TReportInfo_VOIP& record)
{
    Report report;
    report.accdid = record.callid;
    report.did = record.calledid;
    report.flg = record.callstatus;
    report.guID = record.Id;
    report.id = record.Id;
    report.ip = record.ipaddr;
    report.reason = record.code;
    report.sipID = record.siptype;
    report.starttime = record.starttime;
    report.time = record.time;
    report.username = record.username;
    report.keyid = record.keyid;
    return report;
}

} // namespace

// ---- TWakeEvent ----

void TWakeEvent::Set()
{
    {
        std::lock_guard lock(lock_);
        signalled_ = true;
    }
    changed_.notify_all();
}

void TWakeEvent::Reset()
{
    std::lock_guard lock(lock_);
    signalled_ = false;
}

bool TWakeEvent::IsSet() const
{
    std::lock_guard lock(lock_);
    return signalled_;
}

void TWakeEvent::Wait()
{
    std::unique_lock lock(lock_);
    // Returns at once while the event is set, so a Set made before the wait is not missed; only
    // Reset clears it.
    changed_.wait(lock, [this] { return signalled_; });
}

// ---- TReporter ----

TReporter::TReporter(TReport* report) : report_(report) {}

TReporter::~TReporter()
{
    // The derived part is already destroyed here, so a subclass whose Execute uses its own members
    // must stop and join in its own destructor.
    TReporter::Terminate();
    WaitFor();
}

void TReporter::Start()
{
    if (!thread_.joinable())
        thread_ = std::thread([this] { Run(); });
}

void TReporter::Run()
{
    try {
        Execute();
    } catch (const std::exception& error) {
        qWarning("report worker ended: %s", error.what());
    } catch (...) {
        qWarning("report worker ended by an unknown exception");
    }
}

void TReporter::Notify(int code)
{
    Message.Msg = report_message;
    Message.WParam = code;
    {
        std::lock_guard lock(lock_);
        if (terminated_ || !report_)
            return;
    }
    TReportMessage message = Message;
    try {
        // Closed by Terminate before this object goes: the work never runs after that.
        handOver_.Call([this, message]() mutable {
            // Read when the work runs, so a Detach made meanwhile is seen. The lock is released
            // before WndProc, so a handler that calls back into this object does not deadlock.
            TReport* report;
            {
                std::lock_guard guard(lock_);
                report = report_;
            }
            if (report)
                report->WndProc(message);
        });
    } catch (const std::exception& error) {
        qWarning("report message %d failed: %s", message.WParam, error.what());
    } catch (...) {
        qWarning("report message %d failed", message.WParam);
    }
}

void TReporter::Detach()
{
    std::lock_guard lock(lock_);
    report_ = nullptr;
}

void TReporter::Terminate()
{
    {
        std::lock_guard lock(lock_);
        terminated_ = true;
    }
    handOver_.Close();
}

bool TReporter::Terminated() const
{
    std::lock_guard lock(lock_);
    return terminated_;
}

void TReporter::WaitFor()
{
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

// ---- TReporter_VOIP ----

TReporter_VOIP::TReporter_VOIP(TReport_VOIP* report, const TReportServiceSettings& settings)
    : TReporter(report), voip_(report), service_(GetReportWebService(settings))
{
}

TReporter_VOIP::~TReporter_VOIP()
{
    Terminate();
    WaitFor();
}

void TReporter_VOIP::Terminate()
{
    // The flag goes up before the wake event is set: the worker checks it right after Wait and
    // could otherwise go back to sleep.
    TReporter::Terminate();
    service_->Cancel();
    voip_->WakeEvent().Set();
}

void TReporter_VOIP::Notify(int code)
{
    if (lastReply_) {
        Message.LParam = lastReply_->guID;
        Message.Result = lastReply_->flg;
    }
    TReporter::Notify(code);
}

void TReporter_VOIP::Execute()
{
    int index = 0;
    while (!Terminated()) {
        voip_->WakeEvent().Wait();
        if (Terminated())
            break;

        std::unique_ptr<TReportInfo> copy = voip_->GetItemCopy(index);
        if (copy) {
            const auto& record = static_cast<const TReportInfo_VOIP&>(*copy);
            const Report report = MakeReport(record);
            const QString id = record.Id;
            copy.reset();
            for (int attempt = 1; attempt <= kAttempts && !Terminated(); ++attempt) {
                // Cleared for each attempt, or Notify would overwrite the record id of a failure
                // with the guID of an earlier reply.
                lastReply_.reset();
                Message.LParam = id;
                Message.Result.clear();
                try {
                    // An empty reply uses up an attempt without a message; only an exception on
                    // the third attempt reports failure, and otherwise the record stays in the
                    // list.
                    lastReply_ = service_->saveReprot(report);
                    if (lastReply_) {
                        Notify(report_accepted);
                        break;
                    }
                } catch (const std::exception& error) {
                    if (Terminated())
                        break;
                    qWarning("call record %s: %s", qPrintable(id), error.what());
                    if (attempt == kAttempts)
                        Notify(report_failed);
                }
            }
            ++index;
        } else {
            // Reset comes before Notify: the handler may call Send, and a later Reset would wipe
            // out that wake-up.
            voip_->WakeEvent().Reset();
            Notify(report_pass_ended);
            index = 0;
        }
    }
}

// ---- TReport_VOIP ----

TReport_VOIP::TReport_VOIP(
    int keepDays, const QString& dataFolder, const TReportServiceSettings& settings, TNowFunction now)
    : TReport(kVoipReportName)
    , keepDays_(keepDays)
{
    reporter_ = std::make_unique<TReporter_VOIP>(this, settings);
    spool_ = std::make_unique<TXMLReportFile_VOIP>(SpoolFileName(dataFolder), keepDays, std::move(now));
    LoadSpool();
    reporter_->Start();
}

TReport_VOIP::~TReport_VOIP()
{
    // The worker can no longer wait on this thread once terminated, so joining is safe.
    reporter_->Terminate();
    wake_.Set();
    reporter_->Detach();
    reporter_->WaitFor();
    try {
        SpoolAll();
    } catch (...) {
    }
    try {
        spool_->Save();
    } catch (const std::exception& error) {
        qWarning("%s", error.what());
    }
    // Its destructor sets wake_ through this object, so it must go while the members still exist.
    reporter_.reset();
}

QString TReport_VOIP::SpoolFileName(const QString& dataFolder)
{
    // No separator is added, so the folder name must end with one.
    return dataFolder.isEmpty() ? QString() : dataFolder + u"Report/VOIPReport.xml"_s;
}

void TReport_VOIP::Send()
{
    ++busy_;
    wake_.Set();
}

std::unique_ptr<TReportInfo> TReport_VOIP::GetItemCopy(int index) const
{
    std::lock_guard lock(itemsLock_);
    if (index < 0 || index >= items_.Count())
        return nullptr;
    auto copy = std::make_unique<TReportInfo_VOIP>(items_.Objects(index)->Controller);
    copy->Assign(*items_.Objects(index));
    return copy;
}

void TReport_VOIP::WndProc(TReportMessage& message)
{
    if (message.Msg != report_message)
        return;
    switch (message.WParam) {
    case report_accepted:
        RemoveById(message.LParam);
        break;
    case report_failed: {
        if (TReportInfo* item = Items(IndexOfId(message.LParam))) {
            // Copied to the spool first, since Remove frees the item when the report is not busy.
            SpoolItem(static_cast<const TReportInfo_VOIP&>(*item));
            Remove(item);
        }
        break;
    }
    case report_pass_ended:
        // Must be 0 before ApplyChanges. For a single accepted record, the first pass queues its
        // remove; it is applied here and Send starts a second pass, which finds an empty list and
        // no changes, and the worker sleeps.
        busy_ = 0;
        if (!changes_.empty()) {
            ApplyChanges();
            Send();
        }
        break;
    default:
        break;
    }
    if (observer_)
        observer_(message);
}

void TReport_VOIP::RemoveById(const QString& id)
{
    if (TReportInfo* item = Items(IndexOfId(id)))
        Remove(item);
}

void TReport_VOIP::SpoolItem(const TReportInfo_VOIP& item)
{
    spool_->AddItem(item);
}

void TReport_VOIP::SpoolAll()
{
    for (int i = 0; i < Count(); ++i) {
        const TReportInfo* item = Items(i);
        // A record whose removal is queued was accepted, or is in the day lists already.
        if (RemoveQueued(item))
            continue;
        // Caught per record, so that one failure does not keep the others out of the spool.
        try {
            SpoolItem(static_cast<const TReportInfo_VOIP&>(*item));
        } catch (...) {
        }
    }
    for (const TChangedReportInfo& change : changes_) {
        if (change.Kind != TChangedReportInfo::kAdd || !change.Owned)
            continue;
        try {
            SpoolItem(static_cast<const TReportInfo_VOIP&>(*change.Owned));
        } catch (...) {
        }
    }
}

void TReport_VOIP::LoadSpool()
{
    spool_->Load();
    TReportInfoList_VOIP& days = spool_->Items();
    for (int d = 0; d < days.Count(); ++d) {
        const TReportInfoListOfOneDay_VOIP* day = days.Objects(d);
        // The first record posted enters the list and raises busy_, so later ones are queued: of
        // three, one goes out in the first pass and two after it.
        for (int r = 0; r < day->Count(); ++r)
            Post(day->Objects(r)->CreateCopy());
    }
    // Empties only the lists; the file stays on disk until Save.
    spool_->Clear();
}

} // namespace rilo
