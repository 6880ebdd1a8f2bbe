// The recorder's controls and their layout.

#include "telephony/leave_word_recorder.h"

#include "media/sound_volume.h"
#include "text/language_strings.h"
#include "ui/qe_utils.h"
#include "ui/rx_slider.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The parent has to be the recorder itself, because the cast below is unchecked.
QPushButton* Button(QWidget* parent, const QString& name, const char* key, void (TMsgAudioRecord::*click)())
{
    auto* button = Named(new QPushButton(LangStr("MsgAudioRecorder", key), parent), name);
    button->setMinimumWidth(88);
    auto* recorder = static_cast<TMsgAudioRecord*>(parent);
    // The recorder is the connection's context object, so Qt drops the connection when the
    // recorder is destroyed.
    QObject::connect(button, &QPushButton::clicked, recorder, [recorder, click] { (recorder->*click)(); });
    return button;
}

// The range matches the whole percentages the uploader reports.
QProgressBar* Bar(QWidget* parent, const QString& name)
{
    auto* bar = Named(new QProgressBar(parent), name);
    bar->setRange(0, 100);
    bar->setTextVisible(false);
    bar->setFixedHeight(12);
    return bar;
}

} // namespace

// Makes the controls first and arranges them afterwards, since the layouts take the finished
// pointers. The controls are children of the recorder, so Qt deletes them with it. It is meant to
// run once: a second call would make a second set of controls, and Qt refuses a second layout on
// the same widget.
void TMsgAudioRecord::CreateControls()
{
    setObjectName(u"MsgAudioRecord"_s);
    setWindowTitle(LangStr("AudioInfoUnit", "001_msg"));
    setAutoFillBackground(true);

    lblTitle = Named(new QLabel(LangStr("MsgAudioRecorder", "023_fac"), this), u"lblTitle"_s);
    QFont bold = lblTitle->font();
    bold.setBold(true);
    lblTitle->setFont(bold);
    lblTotalTime = Named(new QLabel(LangStr("MsgAudioRecorder", "025_fac"), this), u"lblTotalTime"_s);
    lblCurrentTime = Named(new QLabel(Seconds(0), this), u"lblCurrentTime"_s);
    // The status strip stays hidden; it tells the state all the same.
    lblStatus = Named(new QLabel(StateText(), this), u"lblStatus"_s);
    lblStatus->hide();
    pbRecord = Bar(this, u"pbRecord"_s);
    sldVolume = Named(new TRxSlider(this), u"sldVolume"_s);
    sldVolume->SetMaxValue(32767);
    sldVolume->SetSelEnd(32767);
    sldVolume->setFixedHeight(24);
    // volumeMicrophone_ is read at each change, so the one slider serves the microphone or the
    // speaker, whichever is current. The value is doubled for the sound server: 32767 becomes
    // 65534.
    sldVolume->OnChange = [this] {
        SoundServerVolumes().SetVolume(volumeMicrophone_ ? TSoundDeviceKind::Source : TSoundDeviceKind::Sink,
            QString(), std::uint32_t(sldVolume->Value()) * 2);
    };
    btnRecord = Button(this, u"btnRecord"_s, "001_fac", &TMsgAudioRecord::btnRecordClick);
    btnReplay = Button(this, u"btnReplay"_s, "002_fac", &TMsgAudioRecord::btnReplayClick);
    btnReRecord = Button(this, u"btnReRecord"_s, "008_fac", &TMsgAudioRecord::btnReRecordClick);
    btnRecipients = Button(this, u"btnRecipients"_s, "003_fac", &TMsgAudioRecord::btnRecipientsClick);
    btnSend = Button(this, u"btnSend"_s, "010_fac", &TMsgAudioRecord::btnSendClick);
    lstRecipients = Named(new QListWidget(this), u"lstRecipients"_s);
    // The selection matters for sending: a line that failed before is tried again only while it is
    // selected. Rows must stay in the order of the recipients, as both are addressed by the same
    // index.
    lstRecipients->setSelectionMode(QAbstractItemView::MultiSelection);
    lstRecipients->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lblSendState = Named(new QLabel(LangStr("MsgAudioRecorder", "004_fac"), this), u"lblSendState"_s);
    pbSend = Bar(this, u"pbSend"_s);
    // The send row stays hidden until there is a send to show; a hidden widget takes no room in a
    // layout.
    lblSendState->hide();
    pbSend->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->addWidget(lblTitle);

    auto* record = new QGridLayout;
    record->addWidget(btnRecord, 0, 0);
    record->addWidget(btnReplay, 0, 1);
    record->addWidget(btnReRecord, 0, 2);
    record->addWidget(lblTotalTime, 0, 3, Qt::AlignRight);
    // The bar and the slider span the three button columns; the times stand in the fourth, which
    // takes the spare width.
    record->addWidget(pbRecord, 1, 0, 1, 3);
    record->addWidget(lblCurrentTime, 1, 3, Qt::AlignRight);
    record->addWidget(sldVolume, 2, 0, 1, 3);
    record->setColumnStretch(3, 1);
    layout->addLayout(record);

    auto* recipients = new QHBoxLayout;
    recipients->addWidget(lstRecipients, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(btnRecipients);
    side->addWidget(btnSend);
    side->addStretch(1);
    recipients->addLayout(side);
    // This row alone has a stretch factor, so extra window height goes to the recipient list.
    layout->addLayout(recipients, 1);

    auto* send = new QHBoxLayout;
    send->addWidget(lblSendState);
    send->addWidget(pbSend, 1);
    layout->addLayout(send);
    layout->addWidget(lblStatus);

    // The traditional texts run wider: their labels are a point smaller.
    if (TraditionalChinese()) {
        // This has to come after the title was made bold: each label's present font is copied and
        // reduced, so the title keeps its weight.
        for (QLabel* label : { lblTitle, lblTotalTime, lblCurrentTime, lblStatus, lblSendState }) {
            QFont font = label->font();
            font.setPointSizeF(font.pointSizeF() - 1);
            label->setFont(font);
        }
    }
}

} // namespace rilo
