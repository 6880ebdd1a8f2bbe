/*
 * Takes a waiting update package from its signature check to installed files and a started client,
 * and draws the window shown meanwhile. The constructor runs the scan, which either settles the
 * matter at once (no package, or a refused one) or leaves the archive open and the window ready
 * for the user. RUN then extracts to a staging folder, moves the result over the program folder
 * and ends in the same finishing step that a settled scan uses; cancelling skips that step. The
 * version file read during the scan serves twice, for the comparison of patch versions and as the
 * source of the notes. Extraction runs on the GUI thread and feeds the progress bar through a
 * callback.
 */
#include "updater/launcher/update_dlg.h"

#include "platform/system_text.h"
#include "updater/package_signature.h"
#include "updater/tag_reader.h"
#include "updater/update_files.h"
#include "updater/version_file.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace rilo::updater {

namespace {

// The notes document is read whole (notes longer than a few kilobytes would otherwise lose the
// document's end and show nothing), up to a bound.
constexpr qsizetype kMaxNotesBytes = 1024 * 1024;
// The installed copy is read directly below the program folder; the scan finds the package's copy
// by the same name in lower case.
const QString kVersionFile = u"conupdate.cfg"_s;

const QColor kFrameColour(0x2f, 0x6f, 0xb3);
const QColor kBackgroundColour(0xe8, 0xf0, 0xf8);

// The texts of the OEM code page: 936 simplified, 950 traditional Chinese, else English.
QString ByCodePage(const QString& simplified, const QString& traditional, const QString& other)
{
    switch (SystemCodePage()) {
    case 936:
        return simplified;
    case 950:
        return traditional;
    default:
        return other;
    }
}

} // namespace

QString InstallStagingFolder(const QString& programFolder)
{
    // Staging lies below the program folder, normally on the same file system. That matters
    // because the files are moved into place by rename, which does not cross file systems.
    return programFolder + kDownloadFolder + u"/installing"_s;
}

bool RepairInterruptedInstall(const QString& programFolder)
{
    // The move joins names with its own "/", so the trailing one is cut: "/opt/x/" becomes
    // "/opt/x". The staging path must be the one InstallPackage uses, since the names of the
    // journal and of the folder of replaced files derive from it.
    return RepairInterruptedMove(InstallStagingFolder(programFolder), programFolder.chopped(1));
}

// ---------------------------------------------------------------------------------------------

CHoverButton::CHoverButton(QWidget* parent)
    : QPushButton(parent)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

bool CHoverButton::LoadFrames(const QString& picture)
{
    const QPixmap strip(picture);
    if (strip.isNull())
        return false;
    strip_ = strip;
    // Integer division: a strip 300 pixels wide gives frames of 75, and one of 302 does too, its
    // last two pixels staying undrawn.
    frameWidth_ = strip.width() / 4;
    frameHeight_ = strip.height();
    resize(frameWidth_, frameHeight_);
    return true;
}

void CHoverButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Pressed wins over mouse over, so a button held down under the pointer shows frame 1, not 2.
    const int frame = isDown() ? 1 : hover_ ? 2 : 0;
    if (!strip_.isNull()) {
        painter.drawPixmap(0, 0, strip_, frame * frameWidth_, 0, frameWidth_, frameHeight_);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fills[] = { kFrameColour, kFrameColour.darker(130), kFrameColour.lighter(120) };
    painter.setPen(isEnabled() ? kFrameColour.darker(140) : Qt::gray);
    painter.setBrush(isEnabled() ? fills[frame] : QColor(Qt::lightGray));
    // The half-pixel inset puts the one-pixel outline on pixel centres, which keeps it sharp with
    // antialiasing on.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void CHoverButton::enterEvent(QEnterEvent* event)
{
    hover_ = true;
    update();
    QPushButton::enterEvent(event);
}

void CHoverButton::leaveEvent(QEvent* event)
{
    hover_ = false;
    update();
    QPushButton::leaveEvent(event);
}

// ---------------------------------------------------------------------------------------------

CNoteEdit::CNoteEdit(QWidget* parent)
    : QPlainTextEdit(parent)
    , backColour_(palette().color(QPalette::Button))
{
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    ApplyColours();
}

void CNoteEdit::SetBkColour(const QColor& colour)
{
    backColour_ = colour;
    ApplyColours();
    viewport()->update();
}

// Starts from the current palette, so the roles other than Base and Text keep their colours.
void CNoteEdit::ApplyColours()
{
    QPalette colours = palette();
    colours.setColor(QPalette::Base, backColour_);
    colours.setColor(QPalette::Text, textColour_);
    setPalette(colours);
}

// ---------------------------------------------------------------------------------------------

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent)
    : QWidget(parent)
    , barColour_(palette().color(QPalette::Highlight))
    , barBackColour_(palette().color(QPalette::Base))
    , textColour_(palette().color(QPalette::Highlight))
    , textBackColour_(palette().color(QPalette::Base))
{
}

void CTextProgressCtrl::SetRange(int min, int max)
{
    min_ = min;
    max_ = max;
    update();
}

// The position is stored even when nothing is repainted. With a width of 452 and a range of 0 to
// 100, position 1 gives a bar of 4 pixels and position 2 one of 9, while a repeated position
// changes nothing. repaint() draws immediately; update() would wait for the event loop, which does
// not run during extraction.
int CTextProgressCtrl::SetPos(int pos)
{
    const int old = pos_;
    pos_ = pos;
    const int barWidth = int(Fraction() * width());
    if (barWidth != lastWidth_) {
        lastWidth_ = barWidth;
        repaint();
    }
    return old;
}

bool CTextProgressCtrl::SetShowText(bool show)
{
    const bool old = showText_;
    showText_ = show;
    update();
    return old;
}

double CTextProgressCtrl::Fraction() const
{
    // An empty or reversed range counts as 0, which avoids a division by zero. Positions outside
    // the range are not clamped.
    return max_ > min_ ? double(pos_ - min_) / double(max_ - min_) : 0.0;
}

QString CTextProgressCtrl::ShownText() const
{
    return text_.isEmpty() ? u"%1%"_s.arg(int(Fraction() * 100)) : text_;
}

void CTextProgressCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The remembered width belongs to the old size; -1 matches no bar width of a position within
    // the range, so the next SetPos repaints.
    lastWidth_ = -1;
}

void CTextProgressCtrl::paintEvent(QPaintEvent*)
{
    if (min_ >= max_)
        return;
    QPainter painter(this);
    const QRect whole = rect();
    QRect bar = whole;
    bar.setWidth(int(whole.width() * Fraction()));
    // QRect::right() is left + width - 1, hence the + 1. For an empty bar it is -1, and the rest
    // starts at 0.
    const QRect rest(bar.right() + 1, whole.top(), whole.width() - bar.width(), whole.height());
    painter.fillRect(bar, barColour_);
    painter.fillRect(rest, barBackColour_);
    if (!showText_)
        return;
    QFont font = painter.font();
    // A font's pixel size must be above zero, even when the widget has no height.
    font.setPixelSize(std::max(whole.height(), 1));
    painter.setFont(font);
    const QString text = ShownText();
    // The same text is drawn twice at the same place, clipped first to the bar and then to the
    // rest, so a digit crossing the bar's edge changes colour in its middle.
    painter.setClipRect(bar);
    painter.setPen(textBackColour_);
    painter.drawText(whole, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.setClipRect(rest);
    painter.setPen(textColour_);
    painter.drawText(whole, Qt::AlignCenter | Qt::TextSingleLine, text);
}

// ---------------------------------------------------------------------------------------------

CUpdateDlg::CUpdateDlg(const QString& programFolder, IProgramRunner& runner, const QByteArray& publicKey,
    TFailureReport report, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint)
    , RunButton(new CHoverButton(this))
    , ExitButton(new QPushButton(this))
    , NotesBox(new CNoteEdit(this))
    , CloseButton(new CHoverButton(this))
    , Progress(new CTextProgressCtrl(this))
    , programFolder_(programFolder)
    , runner_(runner)
    , publicKey_(publicKey)
    , report_(std::move(report))
{
    // Must stay in the body, after the members are set: the scan inside it may already refuse the
    // package and start the client through runner_.
    OnInitDialog();
}

CUpdateDlg::~CUpdateDlg() = default;

bool CUpdateDlg::OnInitDialog()
{
    setFixedSize(kWidth, kHeight);
    NotesBox->SetBkColour(Qt::white);
    NotesBox->setObjectName(u"NotesBox"_s);
    NotesBox->setGeometry(7, 70, 452, 75);
    CloseButton->setObjectName(u"CloseButton"_s);
    CloseButton->setGeometry(437, 5, 17, 15);
    CloseButton->setText(u"×"_s);
    Progress->setObjectName(u"Progress"_s);
    Progress->setGeometry(7, 150, 452, 7);
    ExitButton->setObjectName(u"ExitButton"_s);
    ExitButton->setGeometry(370, 165, 63, 23);
    ExitButton->hide();
    RunButton->setObjectName(u"RunButton"_s);
    RunButton->setGeometry(341, 162, 75, 28);

    // Only the background's rectangle with rounded corners shows.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, kWidth, kHeight), 4, 4);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
    setWindowTitle(u"RiloUpdate"_s);

    // Loaded after the geometry is set, because a loaded strip replaces the button's size and
    // keeps its position.
    RunButton->LoadFrames(u":/pictures/updater/run_button.png"_s);
    CloseButton->LoadFrames(u":/pictures/updater/close_button.png"_s);

    bytesDone_ = 0;
    bytesTotal_ = 0;
    Progress->SetShowText(true);
    Progress->SetRange(0, 100);
    // Capturing this is sound because Archive is a member and ends with the dialog.
    Archive.SetNotifyWindow([this](quint32 bytes) { OnExtractProgress(bytes); });

    RunButton->setText(ByCodePage(u"运行"_s, u"運行"_s, u"RUN"_s));
    ExitButton->setText(ByCodePage(u"退出"_s, u"登出"_s, u"EXIT"_s));
    RunButton->setDefault(true);
    connect(RunButton, &QPushButton::clicked, this, &CUpdateDlg::OnOK);
    connect(CloseButton, &QPushButton::clicked, this, &CUpdateDlg::OnCancel);
    connect(ExitButton, &QPushButton::clicked, this, &CUpdateDlg::OnCancel);

    // Comes last because it can already open a message box over this dialog and start programs. A
    // settled scan leaves the notes unloaded.
    ScanPackage();
    if (!settled_)
        LoadReleaseNotes();
    return true;
}

QString CUpdateDlg::PackagePath() const
{
    // The qualifier picks the namespace's function; the bare name would find this member, which
    // takes no argument.
    return updater::PackagePath(programFolder_);
}

int CUpdateDlg::DoModal()
{
    // A settled scan called neither accept() nor reject(), so result() still has its initial
    // value, 0 (Rejected).
    return settled_ ? result() : exec();
}

void CUpdateDlg::ScanPackage()
{
    if (!HasWaitingPackage(programFolder_)) {
        // Without a package there is nothing to delete, but the client still has to start.
        FinishUpdate(false);
        settled_ = true;
        return;
    }
    // Nothing of the package is read before its signature verifies.
    if (const TSignatureCheck check = VerifyFileSignature(PackagePath(), publicKey_); !check) {
        // The false keeps this refusal in the log; the user gets no message, unlike with the two
        // refusals that follow.
        RefusePackage(check.Reason, false);
        return;
    }
    QString refusedName;
    if (!Archive.Open(PackagePath())) {
        RefusePackage(u"the package is no ZIP archive"_s, true);
        return;
    }
    // The names are checked before the first file is written, so one bad name refuses the package
    // as a whole. The reported name is empty when the entry's information could not be read.
    if (!Archive.CheckEntryNames(&refusedName)) {
        RefusePackage(u"the entry name \"%1\" leads outside the program folder"_s.arg(refusedName), true);
        return;
    }
    // One pass collects both the version file and the total size that the progress bar needs.
    for (bool more = Archive.GotoFirstEntry(); more; more = Archive.GotoNextEntry()) {
        ZipEntryInfo info;
        if (!Archive.GetEntryInfo(info))
            continue;
        // Matches regardless of case and folder, since files in a package sit below a first folder
        // that extraction strips. When several entries match, the last one read stays.
        if (info.Name.toLower().contains(u"conupdate.cfg"_s))
            notes_ = Archive.ReadEntry(kMaxNotesBytes);
        if (!info.IsFolder)
            bytesTotal_ += info.UncompressedSize;
    }
    // The package's version file is covered by its signature, unlike the version file the
    // server announces: an installation is replaced only by a newer patch version, so an old
    // release offered again (validly signed in its time) is not installed.
    QFile installedFile(programFolder_ + kVersionFile);
    // Empty when the file cannot be opened or parsed; the comparison of versions is then skipped.
    const std::optional<TVersions> installed
        = installedFile.open(QIODevice::ReadOnly) ? ParseVersions(installedFile.read(kMaxNotesBytes)) : std::nullopt;
    if (installed) {
        const std::optional<TVersions> offered = ParseVersions(notes_);
        if (!offered) {
            RefusePackage(u"the package holds no version file"_s, false);
            return;
        }
        // An equal version is refused too: with 12 installed, 11 and 12 are refused and 13 passes.
        if (offered->Patch <= installed->Patch) {
            RefusePackage(u"its patch version %1 is not newer than the installed %2"_s.arg(offered->Patch)
                              .arg(installed->Patch),
                false);
            return;
        }
    }
}

void CUpdateDlg::LoadReleaseNotes()
{
    CTagReader reader;
    reader.SetDocument(u"upcontrol"_s, AnsiToWide(notes_));
    const QString path = ByCodePage(u"upcontrol/scontent"_s, u"upcontrol/tcontent"_s, u"upcontrol/content"_s);
    // A result other than 0 counts as not found; the notes box then stays empty and the update can
    // still be run.
    if (reader.FindPath(path) != 0 || reader.Text().isEmpty())
        return;
    NotesBox->setPlainText(reader.Text());
    update();
}

// Called for each block read, at most 2048 bytes: with a total of 8192, the first full block sets
// the bar to 25. Dividing as double before multiplying by 100 keeps the calculation clear of
// 32-bit overflow.
int CUpdateDlg::OnExtractProgress(quint32 bytes)
{
    bytesDone_ += bytes;
    if (bytesTotal_ == 0)
        return -1;
    Progress->SetPos(int(double(bytesDone_) / double(bytesTotal_) * 100));
    return 0;
}

void CUpdateDlg::OnOK()
{
    // Stays disabled: InstallPackage closes the archive, so a second run in this dialog would have
    // nothing to extract.
    RunButton->setEnabled(false);
    QStringList failed;
    const bool installed = InstallPackage(failed);
    if (!installed) {
        // The package stays for another try.
        qWarning().noquote() << "Update: the package could not be installed; not written:"
                             << failed.join(u", "_s);
        ReportFailure();
    }
    // Runs after success and failure alike; the flag decides whether the package is deleted.
    FinishUpdate(installed);
    accept();
}

bool CUpdateDlg::InstallPackage(QStringList& failed)
{
    // Every file is extracted beside the installation first and moved into place only when
    // all of them were written, so a failed extraction leaves the old version whole.
    const QString staging = InstallStagingFolder(programFolder_);
    // Leftovers of an earlier run would otherwise be moved into the program folder together with
    // the new files.
    QDir(staging).removeRecursively();
    // The output folder must be set after the archive was opened, because opening sets a default
    // one. Entries lose their first folder on the way: "a/bin/x" is written as "bin/x" below
    // staging.
    const bool extracted = Archive.SetOutputFolder(staging) && Archive.ExtractAll(false, &failed);
    Archive.Close();
    const bool moved = extracted && MoveFolderTree(staging, programFolder_.chopped(1), &failed);
    // The journal and the folder of replaced files lie beside staging, not in it, so they outlive
    // this removal and RepairInterruptedInstall can still use them after a failed undo.
    QDir(staging).removeRecursively();
    return moved;
}

// The package stays on disk, so it can be offered again; the archive is closed when the dialog is
// destroyed.
void CUpdateDlg::OnCancel()
{
    reject();
}

void CUpdateDlg::RefusePackage(const QString& reason, bool report)
{
    qWarning().noquote() << "Update: the package" << PackagePath() << "is refused:" << reason;
    // Closed before the file is deleted; closing is harmless when the archive was not opened, as
    // after a failed signature check.
    Archive.Close();
    RemoveWithSignature(PackagePath());
    if (report)
        ReportFailure();
    FinishUpdate(false);
    settled_ = true;
}

void CUpdateDlg::ReportFailure()
{
    const QString text
        = ByCodePage(u"升级包未能安装，已启动原来的版本。"_s, u"更新套件未能安裝，已啟動原來的版本。"_s,
            u"The update package could not be installed; the previous version was started."_s);
    // A report function given to the constructor replaces the message box, which would block until
    // the user closes it.
    if (report_)
        report_(text);
    else
        QMessageBox::warning(this, u"RiloUpdate"_s, text);
}

void CUpdateDlg::FinishUpdate(bool deletePackage)
{
    if (deletePackage)
        RemoveWithSignature(PackagePath());
    // The dialog goes while the client starts; the client runs in the program folder.
    hide();
    // Can block for up to kClientWaitMs while it waits for the client, and returns no result, so a
    // client that fails to start goes unnoticed here.
    StartClientAndDownloader(runner_, programFolder_, programFolder_);
}

void CUpdateDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackgroundColour);
    painter.fillRect(QRect(0, 0, kWidth, 60), kFrameColour);
    QFont font = painter.font();
    font.setPixelSize(22);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(16, 0, kWidth - 60, 60), Qt::AlignVCenter | Qt::AlignLeft, u"Rilo"_s);
}

void CUpdateDlg::mousePressEvent(QMouseEvent* event)
{
    // Remembers how far the pointer is from the window's corner: pressed at (500, 300) with the
    // window at (400, 250), the offset is (100, 50), and a pointer at (520, 310) moves the window
    // to (420, 260). Global positions are used because local ones shift with the window.
    if (event->button() == Qt::LeftButton)
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QDialog::mousePressEvent(event);
}

void CUpdateDlg::mouseMoveEvent(QMouseEvent* event)
{
    // The window is dragged from any point of its background.
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - dragOffset_);
    QDialog::mouseMoveEvent(event);
}

} // namespace rilo::updater
