/*
 * Shows one account's voice messages page by page from an XML store and lets the user fetch,
 * delete and play them. A message's state field drives its row's label, its menu and what a click
 * does; the file names in downloading_, deleting_ and playing_ tie running work to a row again
 * after the page is rebuilt. Transfers run on detached threads that touch the form only through
 * handOver_, so the store and the widgets stay with the GUI thread. Rows hold bare pointers into
 * the store, so they must be cleared before the store is replaced. States that stand for a running
 * transfer are written to disk as waiting.
 */
#include "telephony/voice_mail_list.h"

#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "telephony/voice_mail_http.h"
#include "telephony/voice_mail_store.h"
#include "text/language_strings.h"
#include "ui/public_function.h"
#include "ui/rx_slider.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <thread>
#include <utility>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

QString Text(const char* key)
{
    return LangStr("AudioInfoUnit", key);
}

// Outcomes of a server delete.
enum { kDeleteFailed = 0, kDeleteSucceeded = 1, kDeleteRaised = 2 };

// Passes wheel turns to a callback as 1 for a positive vertical delta and 2 for anything else, a
// delta of zero included. The event is consumed even when there is no callback.
class TWheelHook : public QObject {
public:
    TWheelHook(std::function<void(int)> turn, QObject* parent)
        : QObject(parent)
        , turn_(std::move(turn))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        if (turn_)
            turn_(static_cast<QWheelEvent*>(event)->angleDelta().y() > 0 ? 1 : 2);
        return true;
    }

private:
    std::function<void(int)> turn_;
};

// The traditional texts run wider: under code page 950 the labels are a point smaller.
void FitLabelFont(QWidget& label)
{
    if (!TraditionalChinese())
        return;
    QFont font = label.font();
    font.setPointSizeF(font.pointSizeF() - 1);
    label.setFont(font);
}

} // namespace

// Shared by the form and the worker thread. The worker holds its own reference, so the clients and
// the file name stay alive after the form drops its pointer.
struct TAudioInfoForm::TTransfer {
    TVoiceMailHttp http;
    // The download's second client: the server delete after it.
    TVoiceMailHttp second;
    QString fileName;
    // GUI thread: the user cancelled it; it must not end as received.
    bool cancelled = false;
};

TAudioInfoForm::TAudioInfoForm(TVoiceMailListServices services, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
{
    setObjectName(u"AudioInfoForm"_s);
    BuildControls();
}

TAudioInfoForm::~TAudioInfoForm()
{
    // The hand-over closes first, so that a worker finishing now no longer calls into a form being
    // destroyed. Closing the connections then ends requests that run, and a request not yet begun
    // fails when it starts, because the client remembers the close.
    handOver_.Close();
    for (const std::shared_ptr<TTransfer>& transfer : { download_, delete_ })
        if (transfer) {
            transfer->http.CloseConnection();
            transfer->second.CloseConnection();
        }
    // The player's events write to the slider and the labels, so it is stopped while those child
    // widgets still exist.
    if (player_)
        player_->Stop();
    ClearRows();
}

void TAudioInfoForm::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto* top = new QHBoxLayout();
    lblTitle = new QLabel(Text("015_fac"), this);
    lblTitle->setObjectName(u"lblTitle"_s);
    QFont bold = lblTitle->font();
    bold.setBold(true);
    lblTitle->setFont(bold);
    btnRefresh = new QPushButton(Text("001_fac"), this);
    btnRefresh->setObjectName(u"btnRefresh"_s);
    cobShowWay = new QComboBox(this);
    cobShowWay->setObjectName(u"cobShowWay"_s);
    cobShowWay->addItems({ Text("003_fac"), Text("004_fac"), Text("005_fac") });
    top->addWidget(lblTitle);
    top->addStretch(1);
    top->addWidget(cobShowWay);
    top->addWidget(btnRefresh);
    layout->addLayout(top);

    const QStringList captions
        = { Text("007_fac"), Text("008_fac"), Text("009_fac"), Text("010_fac"), Text("011_fac") };
    const QList<int> widths = { 40, 130, 110, 110, 70 };
    // The caption row and the list are separate grids built by the same lambda, which keeps their
    // columns aligned.
    const auto makeGrid = [&](const QString& name) {
        auto* grid = new QTableWidget(0, 5, this);
        grid->setObjectName(name);
        grid->horizontalHeader()->hide();
        grid->verticalHeader()->hide();
        grid->verticalHeader()->setDefaultSectionSize(kRowHeight + 4);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        for (int column = 0; column < widths.size(); ++column)
            grid->setColumnWidth(column, widths[column]);
        // The sum starts at 2: 2 + 40 + 130 + 110 + 110 + 70 gives a fixed width of 462.
        grid->setFixedWidth(std::accumulate(widths.begin(), widths.end(), 2));
        return grid;
    };
    asgTitle = makeGrid(u"asgTitle"_s);
    asgTitle->setRowCount(1);
    asgTitle->setFixedHeight(kRowHeight + 6);
    asgTitle->setSelectionMode(QAbstractItemView::NoSelection);
    for (int column = 0; column < captions.size(); ++column) {
        auto* item = new QTableWidgetItem(captions[column]);
        item->setTextAlignment(Qt::AlignCenter);
        asgTitle->setItem(0, column, item);
    }
    asgTitle->setStyleSheet(u"QTableWidget { background: #dfe8f6; }"_s);
    asgAudioList = makeGrid(u"asgAudioList"_s);
    // The height is worked out from a full page of rows, which matters because both scroll bars
    // are switched off: a row beyond it could not be reached.
    asgAudioList->setFixedHeight(kRowsPerPage * (kRowHeight + 4) + 2);
    asgAudioList->setContextMenuPolicy(Qt::CustomContextMenu);
    asgAudioList->installEventFilter(new TWheelHook(services_.WheelTurn, asgAudioList));
    layout->addWidget(asgTitle, 0, Qt::AlignHCenter);
    layout->addWidget(asgAudioList, 0, Qt::AlignHCenter);

    auto* bottom = new QHBoxLayout();
    btnListen = new QPushButton(Text("014_fac"), this);
    btnListen->setObjectName(u"btnListen"_s);
    btnPrev = new QPushButton(Text("012_fac"), this);
    btnPrev->setObjectName(u"btnPrev"_s);
    btnNext = new QPushButton(Text("013_fac"), this);
    btnNext->setObjectName(u"btnNext"_s);
    lblPage = new QLabel(u"0/0"_s, this);
    lblPage->setObjectName(u"lblPage"_s);
    lblPage->setMinimumWidth(40);
    lblPage->setAlignment(Qt::AlignCenter);
    bottom->addWidget(btnListen);
    bottom->addStretch(1);
    bottom->addWidget(btnPrev);
    bottom->addWidget(lblPage);
    bottom->addWidget(btnNext);
    layout->addLayout(bottom);

    panPlayer = new QWidget(this);
    panPlayer->setObjectName(u"panPlayer"_s);
    auto* player = new QHBoxLayout(panPlayer);
    player->setContentsMargins(0, 0, 0, 0);
    tbVolume = new TRxSlider(panPlayer);
    tbVolume->setObjectName(u"tbVolume"_s);
    tbVolume->SetMaxValue(kVolumeMax);
    tbVolume->SetIncrement(1);
    // The level band: the played sound's peak of all a sample can hold.
    tbVolume->SetSelEnd(kPeakMax);
    tbVolume->setFixedSize(90, 24);
    tbPosition = new QSlider(Qt::Horizontal, panPlayer);
    tbPosition->setObjectName(u"tbPosition"_s);
    player->addWidget(tbVolume);
    player->addWidget(tbPosition, 1);
    panPlayer->hide();
    layout->addWidget(panPlayer);
    layout->addStretch(1);

    // The transfer panels lie over the row they belong to.
    panDownload = new QWidget(asgAudioList->viewport());
    panDownload->setObjectName(u"panDownload"_s);
    auto* download = new QHBoxLayout(panDownload);
    download->setContentsMargins(2, 1, 2, 1);
    pbDownload = new QProgressBar(panDownload);
    pbDownload->setObjectName(u"pbDownload"_s);
    pbDownload->setRange(0, 100);
    download->addWidget(pbDownload);
    panDownload->hide();
    panDelete = new QWidget(asgAudioList->viewport());
    panDelete->setObjectName(u"panDelete"_s);
    auto* deleting = new QHBoxLayout(panDelete);
    deleting->setContentsMargins(2, 1, 2, 1);
    lblDelete = new QLabel(Text("032_fac"), panDelete);
    lblDelete->setObjectName(u"lblDelete"_s);
    pbDelete = new QProgressBar(panDelete);
    pbDelete->setObjectName(u"pbDelete"_s);
    pbDelete->setRange(0, 100);
    deleting->addWidget(lblDelete);
    deleting->addWidget(pbDelete, 1);
    panDelete->setAutoFillBackground(true);
    panDownload->setAutoFillBackground(true);
    panDelete->hide();

    connect(btnRefresh, &QPushButton::clicked, this, [this] { Reload(); });
    // Connected only after the combo box was filled: adding the first item changes the current
    // index and would have called Reload before the other widgets existed.
    connect(cobShowWay, &QComboBox::currentIndexChanged, this, [this] { Reload(); });
    connect(btnPrev, &QPushButton::clicked, this, [this] { btnPrevClick(); });
    connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
    connect(btnListen, &QPushButton::clicked, this, [this] { btnListenClick(); });
    // While a message plays, the button serves to stop it, so a new selection must not disable it.
    connect(asgAudioList, &QTableWidget::itemSelectionChanged, this, [this] {
        if (!Listening())
            UpdateListenButton();
    });
    connect(asgAudioList, &QTableWidget::cellDoubleClicked, this, [this] { ShowItemView(); });
    connect(asgAudioList, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& pos) { ShowMenu(pos); });
    // sliderMoved comes only from the user's dragging, not from setValue, so the position shown
    // during playback does not seek the player in turn.
    connect(tbPosition, &QSlider::sliderMoved, this, [this](int frame) {
        if (player_)
            player_->Seek(frame);
    });
    // Playback pauses for as long as the handle is held and goes on from the chosen frame when it
    // is let go.
    connect(tbPosition, &QSlider::sliderPressed, this, [this] {
        if (player_)
            player_->Pause(true);
    });
    connect(tbPosition, &QSlider::sliderReleased, this, [this] {
        if (player_)
            player_->Pause(false);
    });
    tbVolume->OnChange = [this] {
        if (services_.SetSpeakerVolume)
            services_.SetSpeakerVolume(tbVolume->Value() * 2);
    };
    btnPrev->setEnabled(false);
    btnNext->setEnabled(false);
    btnListen->setEnabled(false);
    for (QWidget* label : std::initializer_list<QWidget*> { lblTitle, lblPage, lblDelete })
        FitLabelFont(*label);
}

// ---- reading the store ----

bool TAudioInfoForm::Passes(const TXMLTag& message) const
{
    // The received filter takes every state except waiting, so a message being fetched or deleted
    // passes it too.
    switch (cobShowWay->currentIndex()) {
    case kShowWaiting:
        return VoiceMailStateOf(message) == kVoiceMailWaiting;
    case kShowReceived:
        return VoiceMailStateOf(message) != kVoiceMailWaiting;
    default:
        return true;
    }
}

QString TAudioInfoForm::StorageFolder() const
{
    return VoiceMailFolder(services_.StorePath);
}

QString TAudioInfoForm::Account() const
{
    // An Account callback takes precedence over the session's user name. With neither the result
    // is empty, and callers treat that as having no messages.
    if (services_.Account)
        return services_.Account();
    TJabberSession* session = services_.Session ? services_.Session() : nullptr;
    return session ? session->GetUsername() : QString();
}

TXMLTag* TAudioInfoForm::MessageOf(const QString& fileName) const
{
    // Searches all of the account's messages, not just the page shown, so a transfer that ends
    // after the user turned the page still finds its message. With duplicate names the first one
    // wins.
    if (!node_)
        return nullptr;
    for (TXMLTag* message : node_->ChildTags())
        if (VoiceMailField(*message, u"filename"_s) == fileName)
            return message;
    return nullptr;
}

int TAudioInfoForm::RowOf(const QString& fileName) const
{
    // Gives -1 when the message is on another page or its row was already marked deleted, since
    // such a row has lost its message pointer.
    for (size_t row = 0; row < rows_.size(); ++row)
        if (rows_[row].message && VoiceMailField(*rows_[row].message, u"filename"_s) == fileName)
            return static_cast<int>(row);
    return -1;
}

void TAudioInfoForm::ClearRows()
{
    for (TRow& row : rows_)
        delete row.action;
    rows_.clear();
    if (asgAudioList)
        asgAudioList->setRowCount(0);
}

void TAudioInfoForm::Reload()
{
    panDownload->hide();
    panDelete->hide();
    // The rows go before the store is replaced, since they point to tags of the old one. node_ is
    // reset below for the same reason.
    ClearRows();
    btnPrev->setEnabled(false);
    btnNext->setEnabled(false);
    lblPage->setText(u"0/0"_s);

    node_ = nullptr;
    store_ = LoadVoiceMailStore(services_.StorePath);
    const QString account = Account();
    if (!account.isEmpty())
        node_ = store_->FirstChild(account);
    count_ = 0;
    page_ = pageCount_ = 0;
    if (node_) {
        const TXMLTagList messages = node_->ChildTags();
        bool dropped = false;
        // Goes from the last message to the first, so that a removal cannot shift the ones still
        // to be visited.
        for (int i = messages.Count() - 1; i >= 0; --i) {
            TXMLTag* message = messages.GetTag(i);
            const int state = VoiceMailStateOf(*message);
            // Deleted messages stay in the store, marked, until this point; those with a negative
            // state are dropped with them. A receiving or deleting state goes back to waiting, and
            // ShowPage sets it again if that transfer is still running.
            if (state == kVoiceMailDeleted || state < 0) {
                node_->RemoveNode(message);
                dropped = true;
            } else if (state == kVoiceMailReceiving || state == kVoiceMailDeleting) {
                SetVoiceMailField(*message, u"state"_s, u"0"_s);
            }
        }
        // What was deleted leaves the store file too.
        if (dropped)
            SaveStore();
        for (const TXMLTag* message : node_->ChildTags())
            if (Passes(*message))
                ++count_;
    }
    // With nothing to show, the page stays 0 of 0 and both page buttons remain disabled.
    if (count_ == 0) {
        if (!Listening())
            btnListen->setEnabled(false);
        return;
    }
    // Rounds up, so a partly filled last page counts: with 10 rows a page, 21 messages give (21 +
    // 9) / 10 = 3 pages.
    pageCount_ = (count_ + kRowsPerPage - 1) / kRowsPerPage;
    btnNext->setEnabled(pageCount_ > 1);
    lblPage->setText(u"1/"_s + QString::number(pageCount_));
    page_ = 1;
    ShowPage(1);
}

bool TAudioInfoForm::MergeNotice(const TXMLTag& notice, const TVoiceMailMergeHost& host)
{
    // A notice can arrive before the list was ever loaded, so the store is read first. The result
    // tells whether the notice was merged, not whether its message is visible under the current
    // filter.
    if (!store_)
        Reload();
    const QString account = Account();
    if (account.isEmpty())
        return false;
    if (!MergeVoiceMailItem(services_.StorePath, account, *store_, notice, host))
        return false;
    // Saved again as the list saves: transfers running are written as waiting.
    SaveStore();
    // Looked up again because node_ is null while the account has no entry in the store, and the
    // merge may have just added one.
    node_ = store_->FirstChild(account);
    count_ = 0;
    for (const TXMLTag* message : node_->ChildTags())
        if (Passes(*message))
            ++count_;
    if (count_ == 0)
        return true; // none of them passes the filter shown
    pageCount_ = (count_ + kRowsPerPage - 1) / kRowsPerPage;
    // Keeps the user on the page being read when it still exists. An empty list at page 0 moves to
    // 1, and page 5 of what are now 3 pages becomes 3.
    page_ = std::clamp(page_, 1, pageCount_);
    btnPrev->setEnabled(page_ > 1);
    btnNext->setEnabled(page_ < pageCount_);
    lblPage->setText(PageLabel());
    ShowPage(page_);
    return true;
}

void TAudioInfoForm::ShowPage(int page)
{
    ClearRows();
    if (!node_)
        return;
    // Numbers run over all messages that pass the filter, not per page. With 10 rows a page, page
    // 2 skips 1 to 10, shows 11 to 20 and stops at 21.
    int number = 0;
    for (TXMLTag* message : node_->ChildTags()) {
        if (!Passes(*message))
            continue;
        ++number;
        if (number > kRowsPerPage * page)
            break;
        if (number <= kRowsPerPage * (page - 1))
            continue;
        const int row = static_cast<int>(rows_.size());
        asgAudioList->setRowCount(row + 1);
        const QStringList cells = { QString::number(number), VoiceMailField(*message, u"usernick"_s),
            VoiceMailField(*message, u"senddate"_s), VoiceMailField(*message, u"recdate"_s) };
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setTextAlignment(Qt::AlignCenter);
            asgAudioList->setItem(row, column, item);
        }
        auto* action = new QPushButton(asgAudioList);
        action->setObjectName(u"btnAction%1"_s.arg(row));
        action->setFlat(true);
        action->setCursor(Qt::PointingHandCursor);
        action->setStyleSheet(u"QPushButton { color: #1c4f9c; text-decoration: underline; border: none; }"
                              "QPushButton:disabled { color: #909090; text-decoration: none; }"_s);
        // The button remembers its row index, not the message; RowAction looks the message up at
        // the click and ignores a row whose message is gone.
        connect(action, &QPushButton::clicked, this, [this, row] { RowAction(row); });
        FitLabelFont(*action);
        asgAudioList->setCellWidget(row, 4, action);
        // Must come before the SetRowLabel calls below, which ignore a row that is not yet in
        // rows_.
        rows_.push_back({ message, action });
        const QString fileName = VoiceMailField(*message, u"filename"_s);
        switch (VoiceMailStateOf(*message)) {
        case kVoiceMailWaiting:
            SetRowLabel(row, Text("017_fac"));
            break;
        case kVoiceMailReceived:
            SetRowLabel(row, Text("018_fac"));
            break;
        default:
            SetRowLabel(row, Text("029_fac"), false);
            break;
        }
        // Joins a running transfer to its rebuilt row by file name: the panel returns over it, the
        // label offers to cancel, and the state is set again in case Reload had turned it back to
        // waiting.
        if (!downloading_.isEmpty() && fileName == downloading_) {
            PlacePanel(panDownload, row);
            SetRowLabel(row, Text("020_fac"));
            SetVoiceMailField(*message, u"state"_s, u"3"_s);
        } else if (!deleting_.isEmpty() && fileName == deleting_) {
            PlacePanel(panDelete, row);
            SetRowLabel(row, Text("020_fac"));
            SetVoiceMailField(*message, u"state"_s, u"4"_s);
        }
        // While a message plays, its row is selected again after a rebuild, because clearing the
        // grid lost the selection.
        if (Listening() && fileName == playing_) {
            asgAudioList->selectRow(row);
            SetRowLabel(row, Text("028_fac"));
        }
    }
    if (!Listening())
        UpdateListenButton();
}

void TAudioInfoForm::btnPrevClick()
{
    // Both panels are hidden before the page turns, since the row beneath them goes away. ShowPage
    // brings one back only if its message is on the new page.
    panDownload->hide();
    panDelete->hide();
    if (page_ - 1 < 1)
        return;
    --page_;
    ShowPage(page_);
    btnPrev->setEnabled(page_ > 1);
    btnNext->setEnabled(page_ < pageCount_);
    lblPage->setText(PageLabel());
}

void TAudioInfoForm::btnNextClick()
{
    panDownload->hide();
    panDelete->hide();
    if (page_ + 1 > pageCount_)
        return;
    ++page_;
    ShowPage(page_);
    btnPrev->setEnabled(page_ > 1);
    btnNext->setEnabled(page_ < pageCount_);
    lblPage->setText(PageLabel());
}

// ---- rows ----

int TAudioInfoForm::RowCount() const
{
    return static_cast<int>(rows_.size());
}

QString TAudioInfoForm::CellText(int row, int column) const
{
    const QTableWidgetItem* item = asgAudioList->item(row, column);
    return item ? item->text() : QString();
}

QString TAudioInfoForm::ActionText(int row) const
{
    return row >= 0 && row < RowCount() ? rows_[static_cast<size_t>(row)].action->text() : QString();
}

bool TAudioInfoForm::ActionEnabled(int row) const
{
    return row >= 0 && row < RowCount() && rows_[static_cast<size_t>(row)].action->isEnabled();
}

const TXMLTag* TAudioInfoForm::RowMessage(int row) const
{
    // Null for an index out of range and for a row already marked deleted, so callers can pass
    // SelectedRow's -1 without a test of their own.
    return row >= 0 && row < RowCount() ? rows_[static_cast<size_t>(row)].message : nullptr;
}

QString TAudioInfoForm::PageLabel() const
{
    return QString::number(page_) + u'/' + QString::number(pageCount_);
}

bool TAudioInfoForm::DownloadPanelShown() const
{
    // isHidden reports whether the panel itself was hidden, so the answer does not depend on the
    // form being on the screen, as isVisible would.
    return !panDownload->isHidden();
}

bool TAudioInfoForm::DeletePanelShown() const
{
    return !panDelete->isHidden();
}

int TAudioInfoForm::DownloadPercent() const
{
    return pbDownload->value();
}

void TAudioInfoForm::SelectRow(int row)
{
    asgAudioList->selectRow(row);
}

int TAudioInfoForm::SelectedRow() const
{
    const QList<QTableWidgetSelectionRange> ranges = asgAudioList->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.first().topRow();
}

void TAudioInfoForm::SetRowLabel(int row, const QString& label, bool enabled)
{
    // Rows out of range are ignored, which lets callers pass on RowOf's -1 for a message that is
    // on another page.
    if (row < 0 || row >= RowCount())
        return;
    rows_[static_cast<size_t>(row)].action->setText(label);
    rows_[static_cast<size_t>(row)].action->setEnabled(enabled);
}

void TAudioInfoForm::SetRowState(TXMLTag& message, int state, const QString& label)
{
    SetVoiceMailField(message, u"state"_s, QString::number(state));
    // The row is looked up while it still has its message; the pointer is cleared only afterwards.
    // A deleted row thus stays on the page with a disabled button, while its tag remains in the
    // store until the next Reload.
    const int row = RowOf(VoiceMailField(message, u"filename"_s));
    SetRowLabel(row, label, state != kVoiceMailDeleted);
    if (state == kVoiceMailDeleted && row >= 0)
        rows_[static_cast<size_t>(row)].message = nullptr;
}

void TAudioInfoForm::PlacePanel(QWidget* panel, int row)
{
    // Covers columns 1 to 3 and leaves the number and the action button free, so the transfer can
    // still be cancelled from its row.
    const QRect first = asgAudioList->visualRect(asgAudioList->model()->index(row, 1));
    const QRect last = asgAudioList->visualRect(asgAudioList->model()->index(row, 3));
    panel->setGeometry(first.united(last));
    // The bar takes up the last known percentage, so a download whose row comes back into view
    // does not appear to start again.
    if (panel == panDownload)
        pbDownload->setValue(lastPercent_);
    panel->show();
    panel->raise();
}

void TAudioInfoForm::UpdateListenButton()
{
    const TXMLTag* message = RowMessage(SelectedRow());
    btnListen->setEnabled(message && VoiceMailStateOf(*message) == kVoiceMailReceived);
}

void TAudioInfoForm::SetTransferPanelsEnabled()
{
    // Both controls lead to Reload, which resets transfer states and replaces the store, so they
    // are locked until neither a download nor a delete is under way.
    const bool idle = downloading_.isEmpty() && deleting_.isEmpty();
    cobShowWay->setEnabled(idle);
    btnRefresh->setEnabled(idle);
}

void TAudioInfoForm::SaveStore()
{
    if (!store_)
        return;
    // Transfers running are saved as waiting.
    QList<std::pair<TXMLTag*, QString>> running;
    // The states are changed for the write and put back after it, so the file never claims a
    // transfer that would not be running when it is next loaded, while the list in memory still
    // shows it.
    for (TXMLTag* message : node_ ? node_->ChildTags() : TXMLTagList()) {
        const int state = VoiceMailStateOf(*message);
        if (state == kVoiceMailReceiving || state == kVoiceMailDeleting) {
            running.append({ message, QString::number(state) });
            SetVoiceMailField(*message, u"state"_s, u"0"_s);
            SetVoiceMailField(*message, u"recdate"_s, Text("016_fac"));
        }
    }
    // A failed write only brings up a message: the changes stay in memory, and the next save tries
    // them again.
    if (!SaveVoiceMailStore(services_.StorePath, *store_, services_.HasFreeDiskSpace))
        Toast(LangStr("RiloMain", "103_msg"));
    for (const auto& [message, state] : running)
        SetVoiceMailField(*message, u"state"_s, state);
}

void TAudioInfoForm::SendDeleteNotice(const QString& sender, const QString& fileName)
{
    TJabberSession* session = services_.Session ? services_.Session() : nullptr;
    // Without an active, authenticated session the notice is dropped silently; it is not queued
    // for later.
    if (session && session->Active() && session->Authenticated())
        session->SendTag(MakeVoiceMailDeleteNotice(session->NewID(), sender, fileName));
}

QStringList TAudioInfoForm::MenuItemsFor(int row) const
{
    const TXMLTag* message = RowMessage(row);
    if (!message)
        return {};
    switch (VoiceMailStateOf(*message)) {
    case kVoiceMailWaiting:
        return { Text("017_fac"), Text("018_fac"), Text("019_fac") };
    case kVoiceMailReceived:
        return { Text("018_fac"), Text("019_fac") };
    case kVoiceMailReceiving:
    case kVoiceMailDeleting:
        return { Text("020_fac") };
    default:
        return {};
    }
}

void TAudioInfoForm::ShowMenu(const QPoint& pos)
{
    const int row = asgAudioList->rowAt(pos.y());
    if (row >= 0)
        asgAudioList->selectRow(row);
    QMenu menu(this);
    const TXMLTag* message = RowMessage(row);
    const int state = message ? VoiceMailStateOf(*message) : -1;
    // The entries are told apart by their text. The delete text has two meanings: for a waiting
    // message it deletes on the server, for a received one it goes through RowAction and removes
    // the local file.
    for (const QString& text : MenuItemsFor(row)) {
        QAction* action = menu.addAction(text);
        if (text == Text("019_fac"))
            connect(action, &QAction::triggered, this, [this] { ShowItemView(); });
        else if (text == Text("018_fac") && state == kVoiceMailWaiting)
            connect(action, &QAction::triggered, this, [this, row] { DeleteOnServer(row); });
        else if (text == Text("020_fac"))
            connect(action, &QAction::triggered, this, [this, row, state] {
                // The transfer can end while the menu is open, because exec keeps handling events.
                // Without this test, a click meant to cancel could reach RowAction with the
                // message already received and delete it.
                if ((state == kVoiceMailReceiving && DownloadPanelShown())
                    || (state == kVoiceMailDeleting && DeletePanelShown()))
                    RowAction(row);
            });
        else
            connect(action, &QAction::triggered, this, [this, row] { RowAction(row); });
    }
    menu.exec(asgAudioList->viewport()->mapToGlobal(pos));
}

void TAudioInfoForm::Toast(const QString& text)
{
    if (services_.Toast)
        services_.Toast(text);
}

// ---- the row action ----

void TAudioInfoForm::RowAction(int row)
{
    TXMLTag* message = row >= 0 && row < RowCount() ? rows_[static_cast<size_t>(row)].message : nullptr;
    if (!message)
        return;
    // One button serves all states: it fetches a waiting message, deletes a received one, and
    // cancels a transfer that is running.
    switch (VoiceMailStateOf(*message)) {
    case kVoiceMailWaiting:
        StartDownload(row);
        break;
    case kVoiceMailReceived: {
        const QString fileName = VoiceMailField(*message, u"filename"_s);
        // The file being played is not deleted; the user gets a message and the row stays as it
        // is.
        if (Listening() && fileName == playing_) {
            Toast(LangStr("AudioInfoUnit", "019_msg"));
            return;
        }
        SetRowState(*message, kVoiceMailDeleted, Text("029_fac"));
        if (!Listening())
            btnListen->setEnabled(false);
        if (const QString local = VoiceMailLocalFile(services_.StorePath, Account(), fileName); !local.isEmpty())
            QFile::remove(local);
        SaveStore();
        break;
    }
    // Only the connection is closed here. The state field and downloading_ stay set until the
    // worker reports back through DownloadFailed, so no second download can start in between.
    case kVoiceMailReceiving:
        CancelTransfer(download_, panDownload);
        SetRowLabel(row, Text("017_fac"));
        break;
    case kVoiceMailDeleting:
        CancelTransfer(delete_, panDelete);
        SetRowLabel(row, Text("017_fac"));
        break;
    default:
        break;
    }
}

void TAudioInfoForm::CancelTransfer(std::shared_ptr<TTransfer>& transfer, QWidget* panel)
{
    if (transfer) {
        // The flag covers a download that has already finished but whose report is still waiting:
        // closing the connection comes too late for that one, and DownloadDone checks the flag.
        // DeleteDone does not look at it and goes by the server's answer.
        transfer->cancelled = true;
        transfer->http.CloseConnection();
    }
    panel->hide();
    if (panel == panDownload)
        pbDownload->setValue(0);
    else
        pbDelete->setValue(0);
}

// ---- download ----

std::shared_ptr<TAudioInfoForm::TTransfer> TAudioInfoForm::BeginTransfer(
    int row, QWidget* panel, int state, QString& flag)
{
    // The row must hold a message, which both callers have checked. flag is downloading_ or
    // deleting_; it is filled before the controls are locked, since that step reads it.
    TXMLTag& message = *rows_[static_cast<size_t>(row)].message;
    PlacePanel(panel, row);
    SetRowLabel(row, Text("020_fac"));
    SetVoiceMailField(message, u"state"_s, QString::number(state));
    flag = VoiceMailField(message, u"filename"_s);
    SetTransferPanelsEnabled();
    auto transfer = std::make_shared<TTransfer>();
    transfer->fileName = flag;
    return transfer;
}

void TAudioInfoForm::StartDownload(int row)
{
    TXMLTag* message = rows_[static_cast<size_t>(row)].message;
    bool sized = false;
    const qint64 size = VoiceMailField(*message, u"filesize"_s).toLongLong(&sized);
    // All checks come before any state changes, so a refusal leaves the row as it was. A size that
    // is not a number skips this test rather than failing it.
    if (sized && services_.HasFreeDiskSpace && !services_.HasFreeDiskSpace(StorageFolder(), size)) {
        Toast(LangStr("AudioInfoUnit", "022_msg"));
        return;
    }
    if (Downloading()) {
        Toast(LangStr("AudioInfoUnit", "012_msg"));
        return;
    }
    const QString fileName = VoiceMailField(*message, u"filename"_s);
    const QString downUrl = VoiceMailField(*message, u"downurl"_s);
    const QString delUrl = VoiceMailField(*message, u"delfileurl"_s);
    const QString folder = VoiceMailAccountFolder(services_.StorePath, Account());
    // Names and addresses come from a peer: a bare name in the account's folder, the service's host only.
    if (folder.isEmpty() || !IsVoiceMailFileName(services_.StorePath, fileName)
        || !IsVoiceMailAddress(downUrl, services_.VoiceMailHost)
        || !IsVoiceMailAddress(delUrl, services_.VoiceMailHost)) {
        Toast(LangStr("AudioInfoUnit", "011_msg"));
        return;
    }
    // Reset before BeginTransfer, because placing the panel copies this value into the bar.
    lastPercent_ = 0;
    std::shared_ptr<TTransfer> transfer = BeginTransfer(row, panDownload, kVoiceMailReceiving, downloading_);
    download_ = transfer;
    // Everything the worker needs is copied out of the message here, as the tag belongs to the GUI
    // thread's store and must not be read from another thread.
    const QString sender = message->GetAttr(u"from"_s);
    const QString localPath = folder + fileName;
    const qint64 limit = VoiceMailDownloadLimit(VoiceMailField(*message, u"filesize"_s));
    THandOver handOver = handOver_;
    // The thread is detached, so the form may be gone before it ends. For that reason this is used
    // only inside functions passed to the hand-over.
    std::thread([this, transfer, handOver, sender, localPath, downUrl, delUrl, size, sized, limit] {
        QFile file(localPath);
        // Creates the account's folder when it is missing and overwrites an earlier file of the
        // same name.
        if (!QDir().mkpath(QFileInfo(localPath).absolutePath())
            || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            handOver.Call([&] { DownloadFailed(transfer->fileName, "010_msg"); });
            return;
        }
        TVoiceMailHttpProgress progress;
        // Progress is posted without waiting, so a busy GUI does not hold up the transfer. The
        // outcomes below use Call, which has to finish first because its functions refer to locals
        // of this thread.
        progress.Begin = [this, handOver](qint64) { handOver.Post([this] { pbDownload->setValue(0); }); };
        progress.Progress = [this, handOver, last = -1](qint64 done, qint64 total) mutable {
            // The division relies on the HTTP client beginning its reports only with a total above
            // zero. One byte of three gives 33.3, posted as 33; further reports that round to 33
            // post nothing.
            const int percent = static_cast<int>(std::lround(100.0 * static_cast<double>(done) / total));
            if (percent == last)
                return;
            last = percent;
            handOver.Post([this, percent] {
                lastPercent_ = percent;
                pbDownload->setValue(percent);
            });
        };
        try {
            transfer->http.Get(downUrl, file, limit, progress);
        } catch (const std::exception&) {
            // A partial file is never left behind. Free space is then checked again to pick the
            // message, since the disk may have filled up during the download.
            file.close();
            file.remove();
            handOver.Call([&] {
                const bool room = !sized || !services_.HasFreeDiskSpace
                    || services_.HasFreeDiskSpace(StorageFolder(), size);
                DownloadFailed(transfer->fileName, room ? "011_msg" : "022_msg");
            });
            return;
        }
        file.close();
        // A successful answer with a body of 0 or 1 bytes counts as an expired message, not as a
        // recording.
        const bool expired = file.size() < 2;
        if (expired)
            file.remove();
        // The message is received before the server's copy goes: a download cancelled, or a list
        // closed, meanwhile keeps the server's copy and no local one.
        bool kept = false;
        handOver.Call([&] { kept = DownloadDone(*transfer, sender, expired); });
        if (expired)
            return;
        // Covers both a cancelled download and a closed list: in the latter case the call does not
        // run and kept is still false.
        if (!kept) {
            file.remove();
            return;
        }
        try {
            transfer->second.PostEmptyForm(delUrl);
        } catch (const std::exception&) {
            // The server drops the file by itself later.
        }
    }).detach();
}

void TAudioInfoForm::ResetTransferred(const QString& fileName, QString& flag)
{
    // The message may be on another page or missing from the store, but the flag must be cleared
    // regardless, or no further transfer could start.
    if (TXMLTag* message = MessageOf(fileName)) {
        SetVoiceMailField(*message, u"state"_s, u"0"_s);
        SetRowLabel(RowOf(fileName), Text("017_fac"));
    }
    flag.clear();
    SetTransferPanelsEnabled();
}

void TAudioInfoForm::DownloadFailed(const QString& fileName, const char* toastKey)
{
    panDownload->hide();
    ResetTransferred(fileName, downloading_);
    download_.reset();
    Toast(LangStr("AudioInfoUnit", toastKey));
}

bool TAudioInfoForm::DownloadDone(const TTransfer& transfer, const QString& sender, bool expired)
{
    const QString& fileName = transfer.fileName;
    // Returning false tells the worker to remove the file and leave the server's copy alone.
    if (transfer.cancelled) {
        DownloadFailed(fileName, "011_msg");
        return false;
    }
    panDownload->hide();
    downloading_.clear();
    // Dropping the form's reference does not invalidate transfer or fileName, as the worker holds
    // its own until this call returns.
    download_.reset();
    SetTransferPanelsEnabled();
    if (TXMLTag* message = MessageOf(fileName)) {
        if (expired) {
            // Nothing came: the file is gone from the server, and nothing is kept here.
            SetRowState(*message, kVoiceMailDeleted, Text("029_fac"));
        } else {
            SetRowState(*message, kVoiceMailReceived, Text("018_fac"));
            const QString today = services_.Today
                ? services_.Today()
                : QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
            SetVoiceMailField(*message, u"recdate"_s, today);
            if (const int row = RowOf(fileName); row >= 0)
                asgAudioList->item(row, 3)->setText(today);
        }
        // Saved after the state has changed, since SaveStore would write a message still marked as
        // receiving as waiting.
        SaveStore();
    }
    if (expired)
        Toast(LangStr("AudioInfoUnit", "023_msg"));
    if (!Listening())
        UpdateListenButton();
    // The notice goes out for a received message and for an expired one, but not for a cancelled
    // or failed download.
    SendDeleteNotice(sender, fileName);
    return true;
}

// ---- server delete ----

void TAudioInfoForm::DeleteOnServer(int row)
{
    TXMLTag* message = RowMessage(row) ? rows_[static_cast<size_t>(row)].message : nullptr;
    // Checked again although the menu offered this only for a waiting message: its state may have
    // changed while the menu was open.
    if (!message || VoiceMailStateOf(*message) != kVoiceMailWaiting)
        return;
    // One server delete runs at a time, but it has its own flag and client, so it may run
    // alongside a download.
    if (DeletingOnServer()) {
        Toast(LangStr("AudioInfoUnit", "013_msg"));
        return;
    }
    const QString delUrl = VoiceMailField(*message, u"delfileurl"_s);
    if (!IsVoiceMailAddress(delUrl, services_.VoiceMailHost)) {
        Toast(LangStr("AudioInfoUnit", "018_msg"));
        return;
    }
    pbDelete->setValue(0);
    std::shared_ptr<TTransfer> transfer = BeginTransfer(row, panDelete, kVoiceMailDeleting, deleting_);
    delete_ = transfer;
    const QString sender = message->GetAttr(u"from"_s);
    THandOver handOver = handOver_;
    std::thread([this, transfer, handOver, sender, delUrl] {
        int outcome = kDeleteFailed;
        try {
            const QByteArray reply = transfer->http.PostEmptyForm(delUrl);
            // The reply must match byte for byte: even "succeed!" followed by a line break counts
            // as failed.
            outcome = reply == "succeed!" ? kDeleteSucceeded : kDeleteFailed;
        } catch (const std::exception&) {
            outcome = kDeleteRaised;
        }
        handOver.Call([&] { DeleteDone(transfer->fileName, sender, outcome); });
    }).detach();
}

void TAudioInfoForm::DeleteDone(const QString& fileName, const QString& sender, int outcome)
{
    panDelete->hide();
    pbDelete->setValue(outcome == kDeleteSucceeded ? 100 : 0);
    delete_.reset();
    // Only a confirmed delete marks the message deleted and saves the store. After any other
    // outcome it is waiting again and can be retried.
    if (outcome == kDeleteSucceeded) {
        deleting_.clear();
        SetTransferPanelsEnabled();
        if (TXMLTag* message = MessageOf(fileName)) {
            SetRowState(*message, kVoiceMailDeleted, Text("029_fac"));
            SaveStore();
        }
        if (!Listening())
            UpdateListenButton();
    } else {
        ResetTransferred(fileName, deleting_);
        Toast(LangStr("AudioInfoUnit", "018_msg"));
    }
    // The notice is sent whenever the server gave a usable answer, even a refusal, but not when
    // the request itself failed or was cancelled.
    if (outcome != kDeleteRaised)
        SendDeleteNotice(sender, fileName);
}

// ---- listening ----

void TAudioInfoForm::btnListenClick()
{
    if (services_.HasSoundCard && !services_.HasSoundCard()) {
        if (services_.ShowNoSoundCardMessage)
            services_.ShowNoSoundCardMessage();
        return;
    }
    // The same button starts and stops. The sound card is checked first, in both cases.
    if (Listening()) {
        StopListening();
        return;
    }
    StartListening(SelectedRow());
}

void TAudioInfoForm::StartListening(int row)
{
    btnListen->setText(LangStr("MsgAudioRecorder", "003_msg"));
    // The caption has already changed by now, so each refusal goes through here to put it back.
    const auto refuse = [this](const QString& text) {
        btnListen->setText(Text("014_fac"));
        Toast(text);
    };
    if (row < 0)
        return refuse(LangStr("AudioInfoUnit", "004_msg"));
    const TXMLTag* message = RowMessage(row);
    const QString fileName = message ? VoiceMailField(*message, u"filename"_s) : QString();
    // The stored name is checked again before it becomes part of a path, just as it is before a
    // download.
    if (!message || !message->FirstChild(u"filename"_s) || !IsVoiceMailFileName(services_.StorePath, fileName))
        return refuse(LangStr("AudioInfoUnit", "006_msg"));
    const QString path = VoiceMailLocalFile(services_.StorePath, Account(), fileName);
    if (path.isEmpty() || !QFile::exists(path))
        return refuse(LangStr("AudioInfoUnit", "009_msg"));
    // Taken after the other checks, so that a refused start leaves no hold to release.
    // PlayComplete, StopListening and CloseQuery give it back.
    busy_ = AudioDeviceBusy().TryHold();
    if (!busy_)
        return refuse(LangStr("MsgAudioRecorder", "008_msg"));
    // The player is made on first use and kept for later messages, so its events are set only
    // once.
    if (!player_ && services_.MakePlayer) {
        player_ = services_.MakePlayer();
        if (player_)
            player_->SetEvents({
                [this](int first, int total) {
                    tbPosition->setRange(first, total);
                    tbPosition->setValue(first);
                },
                [this](int frame, int) { tbPosition->setValue(frame); },
                [this](std::int16_t left, std::int16_t) { SetLevel(std::abs(int(left))); },
                [this](int) { PlayComplete(); },
            });
    }
    // Set before playback starts, because PlayComplete finds the row to relabel by this name.
    playing_ = fileName;
    if (services_.ReadSpeakerVolume) {
        // The volume may be delivered after the form is gone; the guarded pointer is null by then
        // and the answer is ignored.
        QPointer<TAudioInfoForm> self(this);
        services_.ReadSpeakerVolume([self](int volume) {
            if (self)
                self->ShowSpeakerVolume(volume);
        });
    }
    panPlayer->show();
    SetRowLabel(row, Text("028_fac"));
    // With no player the start is undone at once: PlayComplete releases the device and restores
    // the caption, the row label and the panel.
    if (player_)
        player_->Play(path);
    else
        PlayComplete();
}

void TAudioInfoForm::StopListening()
{
    // Restores the button and frees the device, but leaves playing_ and the row label alone;
    // PlayComplete, the last of the player's events, resets those.
    btnListen->setText(Text("014_fac"));
    panPlayer->hide();
    busy_.Release();
    if (player_)
        player_->Stop();
}

void TAudioInfoForm::PlayComplete()
{
    busy_.Release();
    btnListen->setText(Text("014_fac"));
    panPlayer->hide();
    // The labels are restored while playing_ still holds the name; it is cleared only after this
    // loop.
    for (size_t row = 0; row < rows_.size(); ++row)
        if (rows_[row].message && VoiceMailField(*rows_[row].message, u"filename"_s) == playing_)
            SetRowLabel(static_cast<int>(row), Text("018_fac"));
    playing_.clear();
    UpdateListenButton();
    tbPosition->setValue(0);
    SetLevel(0);
}

void TAudioInfoForm::ShowSpeakerVolume(int volume)
{
    // The handler is taken off while the value is set, or showing the volume would also change it:
    // the slider counts in steps of two, so 75 is shown as 37 and would be written back as 74.
    auto change = std::exchange(tbVolume->OnChange, {});
    tbVolume->SetValue(volume / 2);
    tbVolume->OnChange = std::move(change);
}

void TAudioInfoForm::SetLevel(int level)
{
    // The cap is needed because a 16-bit sample of -32768 has the magnitude 32768, one more than
    // the largest positive sample.
    tbVolume->SetSelStart(std::min(level, kPeakMax));
}

void TAudioInfoForm::CloseQuery()
{
    // Ends only the playback. Transfers go on after this call and are closed by the destructor.
    if (Listening())
        StopListening();
    busy_.Release();
}

// ---- the item view ----

void TAudioInfoForm::ShowItemView()
{
    const TXMLTag* message = RowMessage(SelectedRow());
    if (!message || !services_.ShowItemView)
        return;
    // The view may report an action after the form has been destroyed, so its callback holds a
    // guarded pointer.
    QPointer<TAudioInfoForm> self(this);
    services_.ShowItemView(this, *message, [self](int lParam) {
        if (self)
            self->ItemViewAction(lParam);
    });
}

void TAudioInfoForm::ItemViewAction(int lParam)
{
    // The action applies to the row selected when it arrives, which need not be the one the view
    // was opened for.
    const int row = SelectedRow();
    if (lParam == 1) {
        RowAction(row);
        return;
    }
    // The value 1 runs the row's action and 2 asks to listen; others are ignored.
    if (lParam != 2)
        return;
    // Listening from the view is refused while a download or a server delete is running.
    if (Downloading())
        return Toast(LangStr("AudioInfoUnit", "017_msg"));
    if (DeletingOnServer())
        return Toast(LangStr("AudioInfoUnit", "014_msg"));
    if (!Listening())
        return StartListening(row);
    // Something is already playing, so nothing new starts; the message only tells whether it is
    // this recording or another one.
    const TXMLTag* message = RowMessage(row);
    if (message && VoiceMailField(*message, u"filename"_s) == playing_)
        Toast(LangStr("AudioInfoUnit", "016_msg"));
    else
        Toast(LangStr("AudioInfoUnit", "015_msg"));
}

} // namespace rilo
