/*
 * Shows the user's calls in two windows: a paged list of recent calls that starts a call on a
 * click, and a dialog with the recorded events of one number, which can be saved as text. Both are
 * built from the services given to SetCallWindowServices(), which has to run before the first form
 * is made. The Get functions create a form on demand and hand out the same one until it closes.
 * The lasting data is in the call files; the forms redraw from list_ or records_ after a change.
 */
#include "telephony/call_windows.h"

#include "core/jabber_session.h"
#include "platform/system_text.h"
#include "text/language_strings.h"
#include "ui/public_function.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

constexpr int kLabelWidth = 132;
// The page index never passes 4 (twenty entries end on page 3).
constexpr int kLastPage = 4;
constexpr int kRowHeight = 22;
constexpr int kGridColumns = 4;
// From left to right the colour mark, the time, the mode text and the callee's name. They add up
// to 384, the base of the grid's minimum width.
constexpr int kColumnWidths[kGridColumns] = { 24, 160, 40, 160 };

TCallWindowServices& Services()
{
    static TCallWindowServices services;
    return services;
}

QPointer<TfrmRecentCall>& RecentCallForm()
{
    // A QPointer because the form deletes itself on close: it turns null with the object, and
    // GetRecentCallForm() then makes a new one.
    static QPointer<TfrmRecentCall> form;
    return form;
}

QPointer<TfrmRecordCall>& CallRecordForm()
{
    static QPointer<TfrmRecordCall> form;
    return form;
}

QPixmap EntryPicture()
{
    // The first frame of the contact page's call strip: a green handset.
    return QPixmap(u":/pictures/main/ilsCallRelator.png"_s).copy(0, 0, 24, 24).scaled(
        16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

void SetCallWindowServices(TCallWindowServices services)
{
    Services() = std::move(services);
}

// ---- TfrmRecentCall ----

TfrmRecentCall::TfrmRecentCall(const TCallWindowServices& services, QWidget* parent)
    : QWidget(parent)
    , services_(services)
    , list_(services.Files)
{
    setObjectName(u"frmRecentCall"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 6, 6, 6);
    rows->setSpacing(2);
    const QPixmap picture = EntryPicture();
    for (int i = 0; i < kPageSize; ++i) {
        auto* row = new QHBoxLayout;
        Image[i] = new QLabel(this);
        // The pictures are numbered from 1 and the labels below from 0, so the first row holds
        // "Image1" and "lRecentCall0".
        Image[i]->setObjectName(u"Image%1"_s.arg(i + 1));
        Image[i]->setPixmap(picture);
        Image[i]->setFixedSize(16, 16);
        lRecentCall[i] = new QLabel(this);
        lRecentCall[i]->setObjectName(u"lRecentCall%1"_s.arg(i));
        // Callee names may come from the network: never markup.
        lRecentCall[i]->setTextFormat(Qt::PlainText);
        lRecentCall[i]->setFixedSize(kLabelWidth, kRowHeight);
        lRecentCall[i]->setCursor(Qt::PointingHandCursor);
        // A QLabel has no clicked signal; eventFilter() turns the mouse release into
        // lRecentCallClick().
        lRecentCall[i]->installEventFilter(this);
        if (TraditionalChinese()) {
            QFont font = lRecentCall[i]->font();
            font.setPointSize(9);
            lRecentCall[i]->setFont(font);
        }
        // Hidden rows keep their place, so the paging buttons stay where they are.
        for (QWidget* part : { static_cast<QWidget*>(Image[i]), static_cast<QWidget*>(lRecentCall[i]) }) {
            QSizePolicy policy = part->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            part->setSizePolicy(policy);
        }
        row->addWidget(Image[i]);
        row->addWidget(lRecentCall[i]);
        row->addStretch();
        rows->addLayout(row);
    }
    auto* paging = new QHBoxLayout;
    Up = new QToolButton(this);
    Up->setObjectName(u"Up"_s);
    Up->setArrowType(Qt::UpArrow);
    Down = new QToolButton(this);
    Down->setObjectName(u"Down"_s);
    Down->setArrowType(Qt::DownArrow);
    paging->addStretch();
    paging->addWidget(Up);
    paging->addWidget(Down);
    rows->addLayout(paging);
    rows->addStretch();
    connect(Up, &QToolButton::clicked, this, [this] { UpClick(); });
    connect(Down, &QToolButton::clicked, this, [this] { DownClick(); });
    // Has to come last: it ends in ShowPage(), which uses the labels, the pictures and both paging
    // buttons.
    LoadFile();
}

TfrmRecentCall::~TfrmRecentCall() = default;

QString TfrmRecentCall::ShortenRecentName(const QString& text)
{
    // Counts the whole row text with its number: "12.Alexander" has 12 characters and becomes
    // "12.Alexa...".
    return text.size() >= 9 ? text.left(8) + u"..."_s : text;
}

void TfrmRecentCall::AddEntry(
    const QString& name, const QString& phone, const QString& dtmf, const QString& jid, bool isbook, bool iswebcard)
{
    list_.AddEntry(name, phone, dtmf, jid, isbook, iswebcard);
    ShowPage();
}

bool TfrmRecentCall::Exists(const QString& name, const QString& phone, const QString& dtmf) const
{
    return list_.Exists(name, phone, dtmf);
}

void TfrmRecentCall::LoadFile()
{
    list_.LoadFile();
    // A shorter list than before must not leave the page beyond its end.
    if (page_ * kPageSize >= list_.Count())
        page_ = 0;
    ShowPage();
}

void TfrmRecentCall::ShowPage()
{
    // Every row is first reset to empty, enabled and hidden. The notice for an empty list disables
    // row 0, which would otherwise stay dead to clicks once entries arrive.
    Up->setVisible(false);
    Down->setVisible(false);
    for (int i = 0; i < kPageSize; ++i) {
        lRecentCall[i]->clear();
        lRecentCall[i]->setToolTip(QString());
        lRecentCall[i]->setEnabled(true);
        lRecentCall[i]->setVisible(false);
        Image[i]->setVisible(false);
    }
    const int count = list_.Count();
    if (count == 0) {
        lRecentCall[0]->setText(LangStr("RecentCall", "1680_msg"));
        lRecentCall[0]->setEnabled(false);
        lRecentCall[0]->setVisible(true);
        return;
    }
    // Beyond the end the remainder below would still give a number of rows, with indices outside
    // the list. Here the page stays blank instead.
    if (page_ * kPageSize >= count)
        return;
    // Only a partly filled page counts as the last one. With one entry more than kPageSize, page 1
    // shows the remainder, 1. With exactly kPageSize entries the comparison is false and page 0
    // shows them all, where the remainder would give 0.
    const bool lastPage = (page_ + 1) * kPageSize > count;
    const int shown = lastPage ? count % kPageSize : kPageSize;
    for (int i = 0; i < shown; ++i) {
        const int index = page_ * kPageSize + i;
        const QString text = QString::number(index + 1) + u'.' + list_.Entries()[index].name;
        // Measured with the label's own font against its fixed width, so short names that fit stay
        // whole. The tooltip carries the full text either way.
        const bool tooWide = lRecentCall[i]->fontMetrics().horizontalAdvance(text) > lRecentCall[i]->width();
        lRecentCall[i]->setText(tooWide ? ShortenRecentName(text) : text);
        lRecentCall[i]->setToolTip(PlainToolTip(text));
        lRecentCall[i]->setVisible(true);
        Image[i]->setVisible(true);
    }
    // A first page that is not full needs no buttons. A full one shows them even when nothing
    // follows; DownClick() then does nothing.
    const bool paging = shown == kPageSize || page_ != 0;
    Up->setVisible(paging);
    Down->setVisible(paging);
}

void TfrmRecentCall::UpClick()
{
    if (page_ > 0) {
        --page_;
        ShowPage();
    }
}

void TfrmRecentCall::DownClick()
{
    // The next page must hold at least one entry. With exactly two full pages, page 0 moves on to
    // page 1, and there the comparison of equal numbers fails.
    if (page_ != kLastPage && (page_ + 1) * kPageSize < list_.Count()) {
        ++page_;
        ShowPage();
    }
}

void TfrmRecentCall::lRecentCallClick(int index)
{
    // The row number is relative to the page shown, so page_ must be the one ShowPage() last drew.
    const int entry = page_ * kPageSize + index;
    if (lRecentCall[index]->text().isEmpty() || entry >= list_.Count() || !services_.StartPhoneCall)
        return;
    // A copy, so that the values stay valid if starting the call changes the list, for example
    // through AddEntry().
    const TCallerInfo caller = list_.Entries()[entry];
    services_.StartPhoneCall(caller.phone, caller.dtmf, caller.name, caller.jid, caller.isbook, caller.iswebcard);
}

bool TfrmRecentCall::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        for (int i = 0; i < kPageSize; ++i) {
            // An event filter sees the mouse events of a disabled label too, since QWidget
            // discards them only later. Without this check a click on the empty-list notice would
            // be handled as a call.
            if (watched == lRecentCall[i] && lRecentCall[i]->isEnabled()) {
                lRecentCallClick(i);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

TfrmRecentCall* GetRecentCallForm()
{
    QPointer<TfrmRecentCall>& form = RecentCallForm();
    if (!form)
        form = new TfrmRecentCall(Services());
    return form;
}

void CloseRecentCallForm()
{
    if (QPointer<TfrmRecentCall>& form = RecentCallForm())
        form->close();
    // With WA_DeleteOnClose the object is deleted later, from the event loop. Clearing the pointer
    // now keeps GetRecentCallForm() from handing out the closing form.
    RecentCallForm() = nullptr;
}

// ---- TfrmRecordCall ----

TfrmRecordCall::TfrmRecordCall(const TCallWindowServices& services, QWidget* parent)
    : QDialog(parent)
    , services_(services)
    , records_(services.Files)
{
    setObjectName(u"frmRecordCall"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(LangStr("RecordCall", "1600_fac"));

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    lblPhone = new QLabel(LangStr("Options", "1003_fac"), this);
    lblPhone->setObjectName(u"lblPhone"_s);
    cbPhone = new QComboBox(this);
    cbPhone->setObjectName(u"cbPhone"_s);
    cbPhone->setMinimumWidth(180);
    top->addWidget(lblPhone);
    top->addWidget(cbPhone);
    top->addStretch();
    layout->addLayout(top);

    StringGrid = new QTableWidget(0, kGridColumns, this);
    StringGrid->setObjectName(u"StringGrid"_s);
    StringGrid->horizontalHeader()->hide();
    StringGrid->verticalHeader()->hide();
    StringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    StringGrid->verticalHeader()->setDefaultSectionSize(20);
    int gridWidth = 2 * StringGrid->frameWidth();
    for (int column = 0; column < kGridColumns; ++column) {
        StringGrid->setColumnWidth(column, kColumnWidths[column]);
        gridWidth += kColumnWidths[column];
    }
    StringGrid->setMinimumSize(gridWidth + 20, 240);
    layout->addWidget(StringGrid);

    auto* buttons = new QHBoxLayout;
    btnSave = new QPushButton(LangStr("RecordCall", "1604_fac"), this);
    btnSave->setObjectName(u"btnSave"_s);
    btnClose = new QPushButton(LangStr("RecordCall", "1605_fac"), this);
    btnClose->setObjectName(u"btnClose"_s);
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);

    connect(cbPhone, &QComboBox::currentIndexChanged, this, [this] { cbPhoneChange(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    // Hiding keeps the form, its numbers and its session listener for the next showing; closing
    // would delete them.
    connect(btnClose, &QPushButton::clicked, this, [this] { hide(); });
    WatchSession();
    LoadNumbers();
}

TfrmRecordCall::~TfrmRecordCall() = default;

void TfrmRecordCall::WatchSession()
{
    // Ties the form to its session: on disconnect it closes, which empties the view and deletes
    // the form. The next GetCallRecordForm() makes one that looks up the session anew.
    TJabberSession* session = services_.Session ? services_.Session() : nullptr;
    if (!session)
        return;
    sessionListener_ = session->Listen(u"/session"_s, [this](const QString& event, TXMLTag*) {
        if (event == "/session/disconnected"_L1) {
            sessionListener_.Reset();
            close();
        }
    });
}

void TfrmRecordCall::AddRecord(const QString& number, const QString& name, int kind)
{
    // Looked up before the record is written; a number joins the box only when the write
    // succeeded. Signals are blocked meanwhile because the first item of an empty box becomes
    // current by itself, and the grid would be filled twice.
    const bool known = cbPhone->findText(number, Qt::MatchExactly) >= 0;
    if (records_.AddRecord(number, name, kind) && !known) {
        const QSignalBlocker blocker(cbPhone);
        cbPhone->addItem(number);
    }
    cbPhoneChange();
}

void TfrmRecordCall::ShowNumber(const QString& number)
{
    int index = cbPhone->findText(number, Qt::MatchExactly);
    if (index < 0) {
        const QSignalBlocker blocker(cbPhone);
        cbPhone->addItem(number);
        index = cbPhone->count() - 1;
    }
    // setCurrentIndex() sends no signal for the index already current, so the grid is then
    // refreshed directly. That is also the case when the number was just added to an empty box: it
    // became current while the signals were blocked.
    if (index == cbPhone->currentIndex())
        cbPhoneChange();
    else
        cbPhone->setCurrentIndex(index);
}

void TfrmRecordCall::ClearView()
{
    // Lets the next LoadNumbers() read the file again. With the box's signals blocked, the grid
    // has to be emptied here as well.
    loaded_ = false;
    const QSignalBlocker blocker(cbPhone);
    cbPhone->clear();
    StringGrid->clearContents();
    StringGrid->setRowCount(0);
}

void TfrmRecordCall::LoadNumbers()
{
    TJabberSession* session = services_.Session ? services_.Session() : nullptr;
    // The file is read once until ClearView(). Without an active session loaded_ stays false, so a
    // later call can still load the numbers.
    if (loaded_ || !session || !session->Active())
        return;
    loaded_ = true;
    {
        // Filling the box would report index changes on the way; they are held back, and the one
        // refresh follows after the block, when the box is complete.
        const QSignalBlocker blocker(cbPhone);
        cbPhone->clear();
        cbPhone->addItems(records_.Numbers());
        cbPhone->setCurrentIndex(cbPhone->count() > 0 ? 0 : -1);
    }
    cbPhoneChange();
}

void TfrmRecordCall::cbPhoneChange()
{
    StringGrid->clearContents();
    StringGrid->setRowCount(0);
    if (cbPhone->currentIndex() < 0)
        return;
    const std::vector<TCallRecordEvent> events = records_.Events(cbPhone->currentText());
    // The rows must exist first: QTableWidget does not take an item for a cell outside its range.
    // The table owns the items it is given.
    StringGrid->setRowCount(static_cast<int>(events.size()));
    const QString dialled = TCallRecordFile::ModeText(0);
    const QString connected = TCallRecordFile::ModeText(1);
    const QString hungUp = TCallRecordFile::ModeText(2);
    for (int row = 0; row < static_cast<int>(events.size()); ++row) {
        const TCallRecordEvent& event = events[static_cast<size_t>(row)];
        // The colour is found by the stored text.
        auto* mark = new QTableWidgetItem;
        // An event whose text equals none of the three keeps a mark without colour.
        if (event.mode == dialled)
            mark->setBackground(QColor(Qt::cyan));
        else if (event.mode == hungUp)
            mark->setBackground(QColor(Qt::red));
        else if (event.mode == connected)
            mark->setBackground(QColor(Qt::green));
        StringGrid->setItem(row, 0, mark);
        StringGrid->setItem(row, 1, new QTableWidgetItem(event.time));
        StringGrid->setItem(row, 2, new QTableWidgetItem(event.mode));
        StringGrid->setItem(row, 3, new QTableWidgetItem(event.name));
    }
}

bool TfrmRecordCall::ExportTo(const QString& chosenName)
{
    // Each cell becomes one line, so a row gives four, the first of them empty because the mark
    // has no text. The first size is a rough one in characters without line ends: cells of 0, 16,
    // 4 and 5 characters count 25, while the text has 33 with four CR LF pairs. The second check
    // therefore uses the converted bytes.
    QStringList lines;
    qint64 size = 0;
    for (int row = 0; row < StringGrid->rowCount(); ++row) {
        for (int column = 0; column < kGridColumns; ++column) {
            const QTableWidgetItem* item = StringGrid->item(row, column);
            lines.append(item ? item->text() : QString());
            size += lines.back().size();
        }
    }
    const QString fileName = chosenName + u".txt"_s;
    const TCallFileEnvironment& files = services_.Files;
    if (!files.HasFreeSpace(fileName, size)) {
        files.ShowToast(LangStr("RecordCall", "1606_fac"));
        return false;
    }
    QString text;
    for (const QString& line : lines)
        text += line + u"\r\n"_s;
    const QByteArray bytes = WideToAnsi(text);
    if (!files.HasFreeSpace(fileName, bytes.size())) {
        files.ShowToast(LangStr("RiloMain", "103_msg"));
        return false;
    }
    return WriteCallFile(fileName, bytes);
}

void TfrmRecordCall::btnSaveClick()
{
    const QString chosen = QFileDialog::getSaveFileName(this, QString(), u"RecordCall"_s, u"txt files (*.txt)"_s);
    // An empty name means the dialog was cancelled.
    if (!chosen.isEmpty())
        ExportTo(chosen);
}

void TfrmRecordCall::closeEvent(QCloseEvent* event)
{
    ClearView();
    // Forgets the form at once, as its deletion comes later from the event loop. Only the shared
    // form is forgotten: closing another instance leaves the pointer alone.
    if (CallRecordForm() == this)
        CallRecordForm() = nullptr;
    QDialog::closeEvent(event);
}

TfrmRecordCall* GetCallRecordForm()
{
    QPointer<TfrmRecordCall>& form = CallRecordForm();
    if (!form)
        form = new TfrmRecordCall(Services());
    return form;
}

void CloseCallRecordForm()
{
    if (QPointer<TfrmRecordCall>& form = CallRecordForm())
        form->close();
    CallRecordForm() = nullptr;
}

} // namespace rilo
