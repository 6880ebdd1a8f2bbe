/*
 * Shows one peer's stored conversation in pages, with a table of entries above and the selected
 * entry in full below, and lets the user search, copy, delete and export. ShowMessageHistory finds
 * or creates the window; its first show leads through FormShow to LoadHistory, which loads the
 * shared history object and calls ShowPage. Messages and rowEntries_ point into that object, so
 * they are dropped before it is loaded again or released. CurrentPage counts from 1 and is 0 when
 * nothing is shown, while SearchPosition is an index over the whole history. Dialogs run nested
 * event loops in which the window can close, so the code after them checks for that first.
 */
#include "conversations/msg_history_form.h"

#include "conversations/del_his_dlg.h"
#include "conversations/history_export.h"
#include "conversations/history_file.h"
#include "conversations/history_manager.h"
#include "conversations/message_display.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "conversations/rich_edit/url_detect.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/session_context.h"
#include "core/xml_tag.h"
#include "text/language_strings.h"
#include "ui/exec_owned.h"
#include "ui/message_box_dlg.h"
#include "ui/modal_form_manager.h"
#include "ui/open_windows.h"
#include "ui/qe_utils.h"
#include "ui/riser_window.h"
#include "ui/window_services.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <set>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// One width per table column, read by index in the constructor, so a new column needs an entry
// here as well. The last column also stretches to fill the table.
constexpr int kColumnWidths[] = { 34, 64, 76, 67, 67, 181 };
constexpr int kNumberCellColor = 0x03B8FD;

QString Caption(const char* key)
{
    return LangStr("ChatRecord", key);
}

QToolButton* ToolButton(const QString& caption, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(caption);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setMinimumWidth(75);
    return button;
}

// A plain child widget does not paint its Window colour by itself; without setAutoFillBackground
// the new palette would not show.
void Fill(QWidget& widget, int color)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, ColorFromValue(color));
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

// An entry without a body gives an empty string, so search finds no match in it and the lower view
// stays blank.
QString BodyText(const TXMLTag& entry)
{
    const TXMLTag* body = entry.FirstChild(u"body"_s);
    return body ? body->Text() : QString();
}

const TXMLTag* XOf(const TXMLTag& entry)
{
    return entry.FirstChild(u"x"_s);
}

// Accepts null, so the result of XOf can be passed on unchecked for entries that carry no
// extension.
const TXMLTag* ChildOf(const TXMLTag* x, const QString& name)
{
    return x ? x->FirstChild(name) : nullptr;
}

QString PageLabel(int page, int pages)
{
    return Caption("1013_fac") + QString::number(page) + u'/' + QString::number(pages) + Caption("1014_fac");
}

} // namespace

// ---- TfmMsgHistory ----

TfmMsgHistory::TfmMsgHistory(const THistoryViewerEnvironment& environment)
    : TfrmDockable(*environment.Context, environment.Windows)
    , environment_(environment)
{
    // Closing the window also destroys it, which is why code that runs a dialog holds a QPointer
    // to the viewer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Caption("1001_fac"));
    resize(572, 506);
    setMinimumSize(572, 479);

    ToolButton2 = ToolButton(Caption("1002_fac"), this);
    ToolButton3 = ToolButton(Caption("1003_fac"), this);
    ToolButton4 = ToolButton(Caption("1004_fac"), this);
    Label1 = new QLabel(Caption("1005_fac"), this);
    Edit1 = new QLineEdit(this);
    ToolButton1 = ToolButton(Caption("1006_fac"), this);
    btnOutMssage = ToolButton(Caption("1004_msg"), this);
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    auto* toolBar = new QHBoxLayout;
    toolBar->setSpacing(2);
    for (QWidget* widget : std::initializer_list<QWidget*> {
             ToolButton2, ToolButton3, ToolButton4, separator, Label1, Edit1, ToolButton1, btnOutMssage })
        toolBar->addWidget(widget);

    HistoryGird = new QTableWidget(0, 6, this);
    HistoryGird->setHorizontalHeaderLabels({ QString(), Caption("1007_fac"), Caption("1008_fac"),
        Caption("1009_fac"), Caption("1010_fac"), Caption("1011_fac") });
    HistoryGird->verticalHeader()->hide();
    HistoryGird->verticalHeader()->setDefaultSectionSize(20);
    for (int column = 0; column < 6; ++column)
        HistoryGird->setColumnWidth(column, kColumnWidths[column]);
    HistoryGird->horizontalHeader()->setStretchLastSection(true);
    HistoryGird->setWordWrap(true);
    HistoryGird->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HistoryGird->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette gridPalette = HistoryGird->palette();
    gridPalette.setColor(QPalette::Base, ColorFromValue(0xFFFDFB));
    gridPalette.setColor(QPalette::Highlight, ColorFromValue(0xFFCACA));
    gridPalette.setColor(QPalette::HighlightedText, Qt::black);
    HistoryGird->setPalette(gridPalette);
    // The table has no rows yet, so this sets only the starting mode: single cells, no ranges.
    SetRangeSelection(false, 1);

    lagPageCount = new QLabel(PageLabel(0, 0), this);
    Label2 = new QLabel(Caption("1012_fac"), this);
    btnFirstPage = new QPushButton(Caption("1015_fac"), this);
    btnPrePage = new QPushButton(Caption("1016_fac"), this);
    btnNextPage = new QPushButton(Caption("1017_fac"), this);
    btnLastPage = new QPushButton(Caption("1018_fac"), this);
    auto* pageBar = new QHBoxLayout;
    pageBar->addWidget(Label2);
    pageBar->addStretch();
    pageBar->addWidget(lagPageCount);
    for (QPushButton* button : { btnFirstPage, btnPrePage, btnNextPage, btnLastPage }) {
        button->setFixedWidth(48);
        pageBar->addWidget(button);
    }

    auto* detail = new QWidget(this);
    Fill(*detail, kNumberCellColor);
    auto* detailRow = new QHBoxLayout(detail);
    detailRow->setContentsMargins(6, 3, 6, 3);
    const auto addPair = [&](const QString& caption) {
        detailRow->addWidget(new QLabel(caption, detail));
        auto* value = new QLabel(detail);
        // The values are read from the history file: shown as they are, never as markup.
        value->setTextFormat(Qt::PlainText);
        value->setMinimumWidth(60);
        detailRow->addWidget(value, 1);
        return value;
    };
    labDateContent = addPair(u"日期："_s);
    labTimeContent = addPair(u"时间："_s);
    labFromContent = addPair(u"来自："_s);
    labToContent = addPair(u"发往："_s);

    rcdContent = new TQeRichEdit(this);
    rcdContent->setReadOnly(true);
    rcdContent->SetAutoUrlDetect(true);
    rcdContent->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);
    layout->addLayout(toolBar);
    layout->addWidget(HistoryGird, 3);
    layout->addLayout(pageBar);
    layout->addWidget(detail);
    layout->addWidget(rcdContent, 2);

    // Loading again reads the same file and returns to the first page. Before the first show there
    // is no HistoryInfo, and LoadHistory then just leaves the view empty.
    connect(ToolButton2, &QToolButton::clicked, this, [this] { LoadHistory(HistoryFile); });
    connect(ToolButton3, &QToolButton::clicked, this, [this] { ToolButton3Click(); });
    connect(ToolButton4, &QToolButton::clicked, this, [this] {
        if (QWidget* main = Windows() ? Windows()->MainWindow() : nullptr)
            Windows()->BringToFront(main);
        close();
    });
    connect(ToolButton1, &QToolButton::clicked, this, [this] { Search(Edit1->text()); });
    // A new search text starts from the first entry again, not from behind the last match.
    connect(Edit1, &QLineEdit::textChanged, this, [this] { SearchPosition = 0; });
    connect(btnOutMssage, &QToolButton::clicked, this, [this] { btnOutMssageClick(); });
    connect(btnFirstPage, &QPushButton::clicked, this, [this] { GoToPage(1); });
    connect(btnPrePage, &QPushButton::clicked, this, [this] { GoToPage(CurrentPage - 1); });
    connect(btnNextPage, &QPushButton::clicked, this, [this] { GoToPage(CurrentPage + 1); });
    connect(btnLastPage, &QPushButton::clicked, this, [this] { GoToPage(PageCount); });
    // A press on the number column of a filled row turns on selection of whole rows and ranges; a
    // press elsewhere returns to a single cell. The pressed column is passed on so that the
    // current cell stays under the pointer.
    connect(HistoryGird, &QTableWidget::cellPressed, this,
        [this](int row, int column) { SetRangeSelection(column == 0 && RowEntry(row), column); });
    connect(HistoryGird, &QTableWidget::currentCellChanged, this,
        [this](int row, int, int previousRow, int) {
            // Moving along the same row needs no new display. The blank row left by ClearView has
            // no entry and is ignored.
            if (row != previousRow && RowEntry(row))
                ShowEntry(row);
        });
    connect(HistoryGird, &QTableWidget::itemSelectionChanged, this, [this] {
        // The next search starts at the entry the user selected, that entry included. On page 3,
        // row 4 gives 2 * kPageSize + 4. The page test keeps the position from being computed
        // while the view is empty, when CurrentPage is 0.
        if (CurrentPage > 0 && SelectedRow() >= 0)
            SearchPosition = (CurrentPage - 1) * kPageSize + SelectedRow();
    });
    // The control reports the link's text: a "www." name opens as http, and nothing but the
    // browser's own schemes opens at all.
    connect(rcdContent, &TQeRichEdit::URLClick, this, [](const QString& text) { OpenLinkInBrowser(text); });
    // The widget context limits this shortcut to the table, so the lower text view and the search
    // field keep their own copy command.
    auto* copy = new QShortcut(QKeySequence::Copy, HistoryGird, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, [this] { CopySelection(); });

    if (TJabberSession* session = environment_.Context->ActiveSession) {
        // The window belongs to the running session: a disconnect closes it, and other session
        // events are ignored.
        sessionListener_ = session->Listen(SignalSession, [this](const QString& event, TXMLTag*) {
            if (event != EventSessionDisconnected)
                return;
            sessionListener_.Reset();
            close();
        });
    }
    // Has to come after the widgets are created, because it clears the labels, table, text view
    // and page buttons.
    ClearView();
}

void TfmMsgHistory::closeEvent(QCloseEvent* event)
{
    TfrmDockable::closeEvent(event);
    // Set before the dialogs are rejected, because their callers continue once the nested loops
    // end and must find the flag. ToolButton3Click and btnOutMssageClick then stop without
    // deleting or writing anything.
    closing_ = true;
    QList<QDialog*> dialogs = findChildren<QDialog*>(Qt::FindDirectChildrenOnly);
    // The overwrite box is added by its own pointer in case the search for direct children does
    // not return it. If it is listed twice, the second pass finds it hidden and skips it.
    if (overwriteBox_)
        dialogs.append(overwriteBox_);
    for (QDialog* dialog : dialogs) {
        if (dialog->isVisible())
            dialog->reject();
    }
}

TfmMsgHistory::~TfmMsgHistory()
{
    // The registry forgets a viewer by itself once it is gone, and may be gone before it.
    ClearView();
    // ClearView has already dropped the pointers into the history, so Release can give up this
    // viewer's hold on it. The hold was taken by Acquire in FormShow, and a viewer that never got
    // that far has nothing to release.
    sessionListener_.Reset();
    if (HistoryInfo)
        HistoryInfo->Release();
}

void TfmMsgHistory::showEvent(QShowEvent* event)
{
    TfrmDockable::showEvent(event);
    FormShow();
}

void TfmMsgHistory::FormShow()
{
    // Show events can come more than once; the HistoryInfo test lets the loading happen a single
    // time, so Acquire is called once and matches the one Release. RequestedJid has to be set
    // before the first show, otherwise nothing is loaded.
    if (RequestedJid.isEmpty() || HistoryInfo)
        return;
    const TSessionContext& context = *environment_.Context;
    PeerUser = TextBefore(RequestedJid, u"@"_s);
    HistoryInfo = &environment_.Histories->GetInfo(PeerUser);
    HistoryInfo->Acquire();
    HistoryFile = HistoryFilePath(context.RecentCall.PathRecentCall, PeerUser);
    LoadHistory(HistoryFile);
}

void TfmMsgHistory::LoadHistory(const QString& file)
{
    // Drops the entry pointers of the previous load before Load runs, so that none of them
    // outlives the tags it points to. The window also ends up properly empty when there is no
    // history or the file has no entries.
    ClearView();
    if (!HistoryInfo)
        return;
    HistoryInfo->Load(file);
    Messages = &HistoryInfo->GetHead();
    const int count = EntryCount();
    if (count < 1)
        return;
    CurrentPage = 1;
    // Division rounded up: kPageSize entries make one page, and one entry more makes two.
    PageCount = (count + kPageSize - 1) / kPageSize;
    ShowPage();
}

int TfmMsgHistory::EntryCount() const
{
    return Messages ? Messages->ChildTags().Count() : 0;
}

void TfmMsgHistory::ClearView()
{
    // The state is reset before the table is touched, because the table's signals are not blocked
    // here. Their handlers then meet page 0 and no row entries, and do nothing.
    Messages = nullptr;
    CurrentPage = 0;
    PageCount = 0;
    lagPageCount->setText(PageLabel(0, 0));
    for (QLabel* label : { labDateContent, labTimeContent, labFromContent, labToContent })
        label->clear();
    rcdContent->clear();
    rowEntries_.clear();
    HistoryGird->clearContents();
    // One blank row remains as the look of an empty history. RowEntry gives null for it, so delete
    // and export do not act on it.
    HistoryGird->setRowCount(1);
    for (QPushButton* button : { btnFirstPage, btnPrePage, btnNextPage, btnLastPage })
        button->setEnabled(false);
}

void TfmMsgHistory::ShowPage()
{
    // Needs a loaded history and a CurrentPage between 1 and PageCount; LoadHistory, GoToPage and
    // Search see to that before calling.
    const TXMLTagList entries = Messages->ChildTags();
    const int first = (CurrentPage - 1) * kPageSize;
    // The last index is inclusive, and the minimum shortens the final page. If kPageSize were 20,
    // page 3 of 45 entries would run from 40 to 44 and have 5 rows.
    const int last = std::min(entries.Count(), CurrentPage * kPageSize) - 1;
    // Without the blocker, a change of the current cell during the rebuild could display an entry
    // while rowEntries_ is still half filled.
    const QSignalBlocker blocker(HistoryGird);
    HistoryGird->clearContents();
    HistoryGird->setRowCount(last - first + 1);
    rowEntries_.clear();
    for (int index = first; index <= last; ++index) {
        TXMLTag* entry = entries.GetTag(index);
        const int row = index - first;
        // Kept in step with the table: position n in rowEntries_ belongs to table row n, and
        // RowEntry relies on it.
        rowEntries_.push_back(entry);
        // Numbered through the whole history, so the count goes on from page to page.
        auto* number = new QTableWidgetItem(QString::number(index + 1));
        number->setBackground(ColorFromValue(kNumberCellColor));
        HistoryGird->setItem(row, 0, number);
        const QString attributes[] = { u"Date"_s, u"Time"_s, u"fromnick"_s, u"tonick"_s };
        for (int column = 1; column <= 4; ++column)
            HistoryGird->setItem(row, column, new QTableWidgetItem(entry->GetAttr(attributes[column - 1])));
        QString content;
        if (entry->HasChild(u"body"_s)) {
            const TXMLTag* x = XOf(*entry);
            // A table cell cannot hold pictures in its text, so entries with an extension get
            // markers where the "el" element lists emoticons. The lower view shows the pictures
            // themselves.
            content = x ? InsertEmoticonMarkers(BodyText(*entry), nullptr, ChildOf(x, u"el"_s)) : BodyText(*entry);
        }
        HistoryGird->setItem(row, 5, new QTableWidgetItem(content));
    }
    // Also fills the lower view and moves SearchPosition to the first entry of the page. Search,
    // which may come through here, sets both again afterwards.
    SelectRow(0);

    const bool firstPage = CurrentPage == 1;
    const bool lastPage = CurrentPage == PageCount;
    btnFirstPage->setEnabled(!firstPage);
    btnPrePage->setEnabled(!firstPage);
    btnNextPage->setEnabled(!lastPage);
    btnLastPage->setEnabled(!lastPage);
    lagPageCount->setText(PageLabel(CurrentPage, PageCount));
}

void TfmMsgHistory::SelectRow(int row, int column)
{
    {
        // Signals are blocked and ShowEntry is called directly, because the signal handler ignores
        // an unchanged row number. After a page change row 0 may still be row 0 but hold another
        // entry.
        const QSignalBlocker blocker(HistoryGird);
        HistoryGird->clearSelection();
        HistoryGird->setCurrentCell(row, column);
    }
    ShowEntry(row);
    SearchPosition = (CurrentPage - 1) * kPageSize + row;
}

void TfmMsgHistory::ShowEntry(int row)
{
    const TXMLTag* entry = RowEntry(row);
    // Cleared even when the row has no entry, and needed before the insertion below, which adds at
    // the end of the view.
    rcdContent->clear();
    if (!entry)
        return;
    labDateContent->setText(entry->GetAttr(u"Date"_s));
    labTimeContent->setText(entry->GetAttr(u"Time"_s));
    labFromContent->setText(entry->GetAttr(u"fromnick"_s));
    labToContent->setText(entry->GetAttr(u"tonick"_s));
    const TXMLTag* x = XOf(*entry);
    InsertTextWithEmoticonTags(
        *environment_.Display, *rcdContent, BodyText(*entry), ChildOf(x, u"ft"_s), ChildOf(x, u"el"_s));
}

TXMLTag* TfmMsgHistory::RowEntry(int row) const
{
    // Covers both the -1 that the table reports without a current cell and the blank row of an
    // empty view, so callers can pass a row on untested.
    if (row < 0 || row >= static_cast<int>(rowEntries_.size()))
        return nullptr;
    return rowEntries_[static_cast<size_t>(row)];
}

int TfmMsgHistory::SelectedRow() const
{
    // This is the current cell's row, which may differ from the selected rows while a range is
    // selected.
    return HistoryGird->currentRow();
}

void TfmMsgHistory::SetRangeSelection(bool on, int column)
{
    rangeSelection_ = on;
    HistoryGird->setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    HistoryGird->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    // Leaving range mode shrinks the selection to one cell in the current row; otherwise the rows
    // selected before would stay marked.
    if (!on && HistoryGird->currentRow() >= 0)
        HistoryGird->setCurrentCell(HistoryGird->currentRow(), column);
}

void TfmMsgHistory::GoToPage(int page)
{
    // The page buttons pass their target untested. "Previous" on page 1 asks for 0, and an empty
    // history has PageCount 0, so both are refused here.
    if (page < 1 || page > PageCount)
        return;
    CurrentPage = page;
    ShowPage();
}

void TfmMsgHistory::Search(const QString& text)
{
    const QString wanted = text.trimmed();
    if (!Messages || wanted.isEmpty())
        return;
    const TXMLTagList entries = Messages->ChildTags();
    // Runs from the remembered position to the end of the history, across pages, and does not wrap
    // around within one call.
    const int start = std::max(0, SearchPosition);
    for (int index = start; index < entries.Count(); ++index) {
        if (!BodyText(*entries.GetTag(index)).contains(wanted, Qt::CaseSensitive))
            continue;
        // An index splits into page and row: kPageSize + 3 is row 3 on page 2. The table is
        // rebuilt only when the match lies on another page.
        const int page = index / kPageSize + 1;
        if (page != CurrentPage) {
            CurrentPage = page;
            ShowPage();
        }
        SelectRow(index % kPageSize, 5);
        // Must follow SelectRow, which sets the position to the match itself. Without the extra 1
        // the next search would find the same entry again.
        SearchPosition = index + 1;
        return;
    }
    // A search that began at entry 0 has covered everything, so its message differs from that of a
    // search that began further down. Resetting the position makes the next attempt start from the
    // top.
    ShowRiserPlain(this, start == 0 ? LangStr("ChatRecord", "1003_msg") : LangStr("ChatRecord", "1002_msg"));
    SearchPosition = 0;
}

void TfmMsgHistory::CopySelection()
{
    const QList<QTableWidgetSelectionRange> ranges = HistoryGird->selectedRanges();
    // Ranges can touch the same row more than once; the set keeps each row once and in ascending
    // order, so the copied lines follow the table.
    std::set<int> rows;
    for (const QTableWidgetSelectionRange& range : ranges)
        for (int row = range.topRow(); row <= range.bottomRow(); ++row)
            rows.insert(row);
    QString text;
    for (int row : rows) {
        QStringList cells;
        for (int column = 0; column < HistoryGird->columnCount(); ++column) {
            const QTableWidgetItem* item = HistoryGird->item(row, column);
            // In single-cell mode this yields just that cell's text. In row mode the six columns
            // are joined by three spaces.
            if (item && item->isSelected())
                cells << item->text();
        }
        text += cells.join(u"   "_s) + u"\r\n"_s;
    }
    QApplication::clipboard()->setText(text);
}

void TfmMsgHistory::ToolButton3Click()
{
    if (!RowEntry(SelectedRow()))
        return;
    const QPointer<TfmMsgHistory> self(this);
    auto* dialog = new TfrmDelHisDlg(this, environment_.ModalForms);
    // When whole rows are selected, the dialog starts with the partial choice, since the user has
    // already marked what to delete.
    if (rangeSelection_)
        dialog->rbnDelPart->setChecked(true);
    int result = QDialog::Rejected;
    const std::unique_ptr<TfrmDelHisDlg> ran = ExecOwned(dialog, result);
    // The viewer may have closed meanwhile (the connection dropped): then nothing is deleted.
    if (!self || closing_ || !ran || result != QDialog::Accepted)
        return;
    DeleteEntries(ran->rbtDelAll->isChecked());
}

void TfmMsgHistory::DeleteEntries(bool all)
{
    if (!HistoryInfo || !Messages)
        return;
    if (all) {
        HistoryInfo->DeleteAll(HistoryFile);
    } else {
        std::set<int> rows;
        for (const QTableWidgetSelectionRange& range : HistoryGird->selectedRanges())
            for (int row = range.topRow(); row <= range.bottomRow(); ++row)
                rows.insert(row);
        // The current row is always included. In single-cell mode it is usually the same row, and
        // the set then keeps it once; a row without an entry is left out below.
        rows.insert(SelectedRow());
        std::vector<const TXMLTag*> chosen;
        for (int row : rows)
            if (const TXMLTag* entry = RowEntry(row))
                chosen.push_back(entry);
        // The pointers come from the page on display and point into the history just as loaded, so
        // they have to be used before any new load.
        HistoryInfo->DeleteEntries(HistoryFile, chosen);
    }
    // The table still refers to the entries as they were before the deletion; loading again
    // replaces those pointers and recounts the pages.
    LoadHistory(HistoryFile);
}

void TfmMsgHistory::btnOutMssageClick()
{
    if (!RowEntry(SelectedRow()))
        return;
    const QString programRilo = environment_.Context->PrefEnvironment.ProgramFolder() + u"/rilo"_s;
    const QString defaultName = QDir(programRilo).exists() ? programRilo + u'/' + PeerUser + u".txt"_s
                                                           : PeerUser + u".txt"_s;
    // Keeps the part before the first bar: a string such as "Text (*.txt)|*.txt" would give "Text
    // (*.txt)", which is the form QFileDialog takes.
    const QString filter = LangStr("ChatRecord", "1008_msg").section(u'|', 0, 0);
    const QPointer<TfmMsgHistory> self(this);
    // Every dialog here goes with the viewer when it closes while they run.
    const auto gone = [&] { return !self || closing_; };
    // Refusing to overwrite leads back to the file dialog; cancelling that dialog, a closed viewer
    // or a finished export ends the loop.
    for (;;) {
        auto* dialog = new QFileDialog(this, LangStr("ChatRecord", "1004_msg"), defaultName, filter);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        // The question about an existing file is asked further down in the program's own box, so
        // the dialog must not ask it as well.
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
        TModalFormManager* modals = environment_.ModalForms;
        int result = QDialog::Rejected;
        std::unique_ptr<QFileDialog> ran;
        {
            // The inner block ends the registration as soon as the dialog has finished, before its
            // result is used or another dialog is opened.
            const TModalRegistration registered(modals, dialog, TModalFormManager::CloseModeCancel);
            ran = ExecOwned(dialog, result);
        }
        if (gone() || !ran || result != QDialog::Accepted || ran->selectedFiles().isEmpty())
            return;
        // The name is adjusted before the existence test, so that the question concerns the file
        // that would be written and not the text the user typed.
        const QString name = ExportFileName(ran->selectedFiles().constFirst());
        ran.reset();
        if (QFileInfo::exists(name)) {
            auto* box = new TfrmMessageBoxDlg(this, environment_.ModalForms);
            box->setWindowTitle(LangStr("RiloMain", "082_msg"));
            box->labMessage->setText(LangStr("Transfer", "064_msg"));
            box->setFixedSize(250, 120);
            overwriteBox_ = box;
            int answer = QDialog::Rejected;
            const std::unique_ptr<TfrmMessageBoxDlg> asked = ExecOwned(box, answer);
            // Checked before the answer is used, as the viewer may have closed while the question
            // was open; from there on its members may no longer be touched.
            if (gone())
                return;
            if (answer != QDialog::Accepted)
                continue;
        }
        ExportTo(name);
        return;
    }
}

bool TfmMsgHistory::ExportTo(const QString& chosen)
{
    // With nothing loaded no file is created, so an empty history cannot replace an existing
    // export.
    if (!Messages || EntryCount() == 0)
        return false;
    return WriteHistoryExport(ExportFileName(chosen), *Messages, HistoryExportTitles());
}

// ---- ShowMessageHistory ----

TfmMsgHistory* ShowMessageHistory(const QString& jid, const THistoryViewerEnvironment& environment)
{
    if (jid.isEmpty())
        return nullptr;
    // The window is registered under the part of the address cut at "@", so different resources of
    // the same user share one viewer.
    const QString key = TextBefore(jid, u"@"_s);
    if (environment.Open) {
        // If the registry holds another kind of window under this key, the cast gives null and a
        // new viewer is made.
        if (auto* open = dynamic_cast<TfmMsgHistory*>(environment.Open->Find(key))) {
            if (open->isMinimized())
                open->showNormal();
            else if (environment.Windows)
                environment.Windows->BringToFront(open);
            return open;
        }
    }
    auto* viewer = CreateDockable<TfmMsgHistory>(environment);
    // Must be set before show(), because the show event starts FormShow, which loads nothing while
    // the address is empty.
    viewer->RequestedJid = jid;
    viewer->show();
    if (environment.Open)
        environment.Open->Add(key, viewer);
    return viewer;
}

} // namespace rilo
