#pragma once

#include "core/hand_over.h"
#include "telephony/date_str_convert.h"
#include "telephony/report.h"
#include "telephony/report_file_voip.h"
#include "telephony/report_info_voip.h"
#include "telephony/report_web_service.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace rilo {

// A manual-reset event: stays signalled until reset.
class TWakeEvent {
public:
    void Set();
    void Reset();
    bool IsSet() const;
    // Returns once the event is signalled.
    void Wait();

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool signalled_ = false;
};

// A worker thread bound to a report. Each result goes to the report on the GUI thread by a
// blocking hand-over, so results arrive in order. Terminate closes the hand-over, which lets a
// waiting worker go, so the GUI thread may join it afterwards without waiting on itself.
class TReporter {
public:
    // Made on the GUI thread; the thread starts with Start.
    explicit TReporter(TReport* report);
    // Terminates and joins.
    virtual ~TReporter();
    TReporter(const TReporter&) = delete;
    TReporter& operator=(const TReporter&) = delete;

    void Start();
    // Message {8340, code, Message.LParam, Message.Result} to the bound report on the GUI
    // thread; returns once handled, or at once when terminated or detached.
    virtual void Notify(int code);
    // Unbinds the report: nothing more reaches it.
    virtual void Detach();
    // Asks the thread to stop and releases a pending hand-over.
    virtual void Terminate();
    bool Terminated() const;
    // Joins the thread (after Terminate and waking its waits).
    void WaitFor();

protected:
    virtual void Execute() = 0;

    TReportMessage Message;

private:
    void Run();

    mutable std::mutex lock_;
    bool terminated_ = false;
    TReport* report_;
    THandOver handOver_;
    std::thread thread_;
};

class TReport_VOIP;

// The call-record uploader: walks the report's records whenever it is woken and sends each
// through saveReprot, up to three attempts.
class TReporter_VOIP : public TReporter {
public:
    TReporter_VOIP(TReport_VOIP* report, const TReportServiceSettings& settings);
    // Terminates and joins before the service goes.
    ~TReporter_VOIP() override;

    // Takes the last reply's guID and flg into the message first, when there is a reply.
    void Notify(int code) override;
    // Also aborts a call in progress and wakes the report's event.
    void Terminate() override;

protected:
    void Execute() override;

private:
    TReport_VOIP* voip_;
    std::unique_ptr<ReportWebService> service_;
    std::optional<ResposeInfo> lastReply_;
};

// The call-record report "voip": uploads every posted record and keeps the unsent ones in the
// spool file "Report/VOIPReport.xml" of the data folder across runs.
class TReport_VOIP : public TReport {
public:
    using TMessageObserver = std::function<void(const TReportMessage&)>;

    // Reloads and posts the spooled records younger than keepDays, then starts the uploader.
    // An empty data folder keeps no spool.
    TReport_VOIP(int keepDays, const QString& dataFolder, const TReportServiceSettings& settings = {},
        TNowFunction now = {});
    // Stops the uploader, writes every record not sent yet to the spool file.
    ~TReport_VOIP() override;

    // Raises the busy counter and wakes the uploader.
    void Send() override;
    std::unique_ptr<TReportInfo> GetItemCopy(int index) const override;
    void WndProc(TReportMessage& message) override;

    // Removes the record with the id (queued while busy).
    void RemoveById(const QString& id);
    // A copy of the record into the spool's day lists.
    void SpoolItem(const TReportInfo_VOIP& item);
    // Every held record not being removed and every queued add into the spool's day lists.
    void SpoolAll();
    // Loads the spool file, posts a copy of each record, then empties the day lists.
    void LoadSpool();

    // The spool file in the data folder; empty without a data folder.
    static QString SpoolFileName(const QString& dataFolder);

    int KeepDays() const { return keepDays_; }
    TWakeEvent& WakeEvent() { return wake_; }
    TXMLReportFile_VOIP& SpoolFile() { return *spool_; }
    // Called on the GUI thread after each message 8340 was handled.
    void SetMessageObserver(TMessageObserver observer) { observer_ = std::move(observer); }

private:
    int keepDays_;
    TWakeEvent wake_;
    std::unique_ptr<TXMLReportFile_VOIP> spool_;
    std::unique_ptr<TReporter_VOIP> reporter_;
    TMessageObserver observer_;
};

} // namespace rilo
