#pragma once

#include "telephony/call_files.h"
#include "telephony/call_records.h"
#include "telephony/recent_calls.h"

#include "core/listener_handle.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace rilo {

class TJabberSession;

// The phone-call panel's call entry (number, DTMF digits, name, JID, isBook, isWebCard).
using TStartPhoneCall = std::function<void(const QString& number, const QString& dtmf, const QString& name,
    const QString& jid, bool isBook, bool isWebCard)>;

// What the recent-calls and call-record windows need of the program; installed at start-up.
struct TCallWindowServices {
    TCallFileEnvironment Files;
    TStartPhoneCall StartPhoneCall;
    // The active session (for the account and its "/session" events); nullptr without one.
    std::function<TJabberSession*()> Session;
};

void SetCallWindowServices(TCallWindowServices services);

// The recent-calls list: the last twenty numbers called, five a page; a click calls one again.
class TfrmRecentCall : public QWidget {
public:
    static constexpr int kPageSize = 5;

    explicit TfrmRecentCall(const TCallWindowServices& services, QWidget* parent = nullptr);
    ~TfrmRecentCall() override;

    std::array<QLabel*, kPageSize> lRecentCall {};
    std::array<QLabel*, kPageSize> Image {}; // Image1..Image5
    QToolButton* Up;
    QToolButton* Down;

    void AddEntry(const QString& name, const QString& phone, const QString& dtmf, const QString& jid, bool isbook,
        bool iswebcard);
    bool Exists(const QString& name, const QString& phone, const QString& dtmf) const;
    // Message 2024: reload the file and show it.
    void wmUpdateRecentCall() { LoadFile(); }
    void LoadFile();
    void ShowPage();
    void UpClick();
    void DownClick();
    // A click on label i.
    void lRecentCallClick(int index);

    int Page() const { return page_; }
    const TRecentCallList& List() const { return list_; }

    // 9 or more characters: the first 8 and "...".
    static QString ShortenRecentName(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TCallWindowServices services_;
    TRecentCallList list_;
    int page_ = 0;
};

// The recent-calls window, created on first use; closing it frees it.
TfrmRecentCall* GetRecentCallForm();
void CloseRecentCallForm();
void CloseCallRecordForm();

// The call records per number, with export as text.
class TfrmRecordCall : public QDialog {
public:
    explicit TfrmRecordCall(const TCallWindowServices& services, QWidget* parent = nullptr);
    ~TfrmRecordCall() override;

    QLabel* lblPhone;
    QComboBox* cbPhone;
    QTableWidget* StringGrid;
    QPushButton* btnSave;
    QPushButton* btnClose;

    void AddRecord(const QString& number, const QString& name, int kind);
    void ShowNumber(const QString& number);
    // Forgets the loaded numbers (read again next time) and empties the grid.
    void ClearView();
    void LoadNumbers();
    // The list's change event: the selected number's events into the grid.
    void cbPhoneChange();
    void btnSaveClick();
    // Writes every grid row's cells, one a line, to the name + ".txt"; false when it did not.
    bool ExportTo(const QString& chosenName);

    const TCallRecordFile& Records() const { return records_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void WatchSession();

    TCallWindowServices services_;
    TCallRecordFile records_;
    bool loaded_ = false;
    TListenerHandle sessionListener_;
};

TfrmRecordCall* GetCallRecordForm();

} // namespace rilo
