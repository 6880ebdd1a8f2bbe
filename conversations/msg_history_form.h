#pragma once

#include "core/listener_handle.h"
#include "ui/dockable_form.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace rilo {

class THistoryInfo;
class THistoryManager;
class TModalFormManager;
class TOpenWindowRegistry;
class TQeRichEdit;
class TXMLTag;
class TfmMsgHistory;
struct TMessageDisplay;

// What a viewer works with.
struct THistoryViewerEnvironment {
    TSessionContext* Context = nullptr;
    TShellWindowServices* Windows = nullptr;
    THistoryManager* Histories = nullptr;
    const TMessageDisplay* Display = nullptr;
    TModalFormManager* ModalForms = nullptr; // may be null
    // The main window's registry of history viewers (at most one a contact), read while the
    // viewer opens; may be null.
    TOpenWindowRegistry* Open = nullptr;
};

// One contact's history: a grid of entries in pages of 50, the selected entry with its
// formatting and emoticons, search, delete and export.
class TfmMsgHistory : public TfrmDockable {
public:
    static constexpr int kPageSize = 50;

    explicit TfmMsgHistory(const THistoryViewerEnvironment& environment);
    ~TfmMsgHistory() override;

    QString ClassName() const override { return QStringLiteral("TfmMsgHistory"); }

    // Takes the cache entry of the requested contact and loads its history (once).
    void FormShow();
    void LoadHistory(const QString& file);
    void ShowPage();
    void ClearView();
    // Finds the text from SearchPosition on; toasts when there is none.
    void Search(const QString& text);
    // The selected cells as text on the clipboard.
    void CopySelection();
    // The delete command: asks with TfrmDelHisDlg, then deletes.
    void ToolButton3Click();
    // Deletes the selected rows' entries (or all) from the file and the cache and shows the rest.
    void DeleteEntries(bool all);
    // The export command: asks for a file, then ExportTo.
    void btnOutMssageClick();
    bool ExportTo(const QString& chosen);
    void GoToPage(int page);
    // Selects a data row (0-based) of the page and shows its entry.
    void SelectRow(int row, int column = 1);
    // The entry of a data row; nullptr when the row holds none.
    TXMLTag* RowEntry(int row) const;

    QString RequestedJid;
    QString PeerUser;
    QString HistoryFile;
    THistoryInfo* HistoryInfo = nullptr;
    TXMLTag* Messages = nullptr;
    int CurrentPage = 0;
    int PageCount = 0;
    int SearchPosition = 0;

    QToolButton* ToolButton2; // refresh
    QToolButton* ToolButton3; // delete
    QToolButton* ToolButton4; // back to the main window
    QLabel* Label1;
    QLineEdit* Edit1;
    QToolButton* ToolButton1; // search
    QToolButton* btnOutMssage; // export
    QTableWidget* HistoryGird;
    QLabel* lagPageCount;
    QLabel* Label2;
    QPushButton* btnFirstPage;
    QPushButton* btnPrePage;
    QPushButton* btnNextPage;
    QPushButton* btnLastPage;
    QLabel* labDateContent;
    QLabel* labTimeContent;
    QLabel* labFromContent;
    QLabel* labToContent;
    TQeRichEdit* rcdContent;

protected:
    void showEvent(QShowEvent* event) override;
    // Ends the dialogs the viewer runs (delete, export, overwrite): they must not outlive it.
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowEntry(int row);
    void SetRangeSelection(bool on, int column);
    int SelectedRow() const;
    int EntryCount() const;

    THistoryViewerEnvironment environment_;
    TListenerHandle sessionListener_;
    std::vector<TXMLTag*> rowEntries_;
    bool rangeSelection_ = false;
    bool closing_ = false;
    // The overwrite question: a window of its own, not a child of the viewer.
    QPointer<QDialog> overwriteBox_;
};

// Opens (or brings forward) the viewer of a contact; nullptr for an empty JID.
TfmMsgHistory* ShowMessageHistory(const QString& jid, const THistoryViewerEnvironment& environment);

} // namespace rilo
