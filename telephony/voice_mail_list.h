#pragma once

// The voice-mail list: the voice messages other users left for the user, eight to a page, from
// the local store; it downloads a message's file from the voice-mail service and deletes it
// there on worker threads, plays it, deletes the local copy and opens the item view.

#include "core/hand_over.h"
#include "media/audio_device_busy.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class QTableWidget;

namespace rilo {

class TJabberSession;
class TRxSlider;
class TXMLTag;
struct TVoiceMailMergeHost;

// The player of a received message (built with the recorder's player); the list calls it on the
// GUI thread and gets its reports there.
class TVoiceMailPlayer {
public:
    struct TEvents {
        std::function<void(int firstFrame, int totalFrames)> Begin;
        std::function<void(int frame, int totalFrames)> Progress;
        std::function<void(std::int16_t left, std::int16_t right)> Peaks;
        // Once per Play, whatever the result.
        std::function<void(int result)> Complete;
    };
    virtual ~TVoiceMailPlayer() = default;
    virtual void SetEvents(TEvents events) = 0;
    virtual void Play(const QString& file) = 0;
    virtual void Stop() = 0;
    virtual void Seek(int frame) = 0;
    virtual void Pause(bool paused) = 0;
};

// What the list needs of the program; the program installs the real ones, tests their fakes.
struct TVoiceMailListServices {
    std::function<TJabberSession*()> Session;
    // The account whose messages are listed; empty: the session's user.
    std::function<QString()> Account;
    // The store file; the downloaded files lie beside it.
    QString StorePath;
    // The only host whose addresses the list fetches or posts ("host" or "host:port").
    QString VoiceMailHost;
    std::function<bool(const QString& path, qint64 bytes)> HasFreeDiskSpace;
    std::function<void(const QString& text)> Toast;
    std::function<bool()> HasSoundCard;
    std::function<void()> ShowNoSoundCardMessage;
    std::function<std::unique_ptr<TVoiceMailPlayer>()> MakePlayer;
    // The item view of a message; act(1) runs the row action, act(2) listens.
    std::function<void(QWidget* list, const TXMLTag& message, std::function<void(int)> act)> ShowItemView;
    std::function<void()> CloseItemView;
    // Reads the speaker volume (0..255) of the volume slider off the GUI thread (the sound
    // server's client may hang); done gets it on the GUI thread.
    std::function<void(std::function<void(int)> done)> ReadSpeakerVolume;
    std::function<void(int)> SetSpeakerVolume;
    // Window message 9690 to the main window: 1 wheel up, 2 down.
    std::function<void(int)> WheelTurn;
    // The date texts (today's, in the short date format); tests fix it.
    std::function<QString()> Today;
};

class TAudioInfoForm : public QWidget {
public:
    static constexpr int kRowsPerPage = 8;
    // The volume slider's range (the speaker volume halved) and the top of its level band.
    static constexpr int kVolumeMax = 127;
    static constexpr int kPeakMax = 32767;
    static constexpr int kRowHeight = 18;
    enum TFilter { kShowAll = 0, kShowWaiting = 1, kShowReceived = 2 };

    explicit TAudioInfoForm(TVoiceMailListServices services, QWidget* parent = nullptr);
    ~TAudioInfoForm() override;

    // Reads the store again and shows page 1 of the filter.
    void Reload();
    // Merges a pushed notice into the list's own store (the one it saves), saves it and shows
    // the new messages on the page shown; true when anything was added.
    bool MergeNotice(const TXMLTag& notice, const TVoiceMailMergeHost& host);
    void ShowPage(int page);
    void btnPrevClick();
    void btnNextClick();
    // The row's button or label.
    void RowAction(int row);
    // The menu's server delete of a waiting message.
    void DeleteOnServer(int row);
    void btnListenClick();
    // 9904: the item view of the selected row; 9908 from the item view.
    void ShowItemView();
    void ItemViewAction(int lParam);
    // The menu's items for the row, by the message's state.
    QStringList MenuItemsFor(int row) const;
    // Stops listening and lets go of the sound devices (the form's close query).
    void CloseQuery();

    // What the list shows.
    int CurrentPage() const { return page_; }
    int PageCount() const { return pageCount_; }
    int RowCount() const;
    QString CellText(int row, int column) const;
    QString ActionText(int row) const;
    bool ActionEnabled(int row) const;
    const TXMLTag* RowMessage(int row) const;
    TXMLTag* AccountNode() const { return node_; }
    QString PageLabel() const;
    bool Downloading() const { return !downloading_.isEmpty(); }
    bool DeletingOnServer() const { return !deleting_.isEmpty(); }
    bool Listening() const { return !playing_.isEmpty(); }
    bool DownloadPanelShown() const;
    bool DeletePanelShown() const;
    int DownloadPercent() const;
    void SelectRow(int row);
    int SelectedRow() const;

    QLabel* lblTitle = nullptr;
    QPushButton* btnRefresh = nullptr;
    QComboBox* cobShowWay = nullptr;
    QTableWidget* asgTitle = nullptr;
    QTableWidget* asgAudioList = nullptr;
    QPushButton* btnPrev = nullptr;
    QPushButton* btnNext = nullptr;
    QLabel* lblPage = nullptr;
    QPushButton* btnListen = nullptr;
    QWidget* panPlayer = nullptr;
    TRxSlider* tbVolume = nullptr;
    QSlider* tbPosition = nullptr;
    QWidget* panDownload = nullptr;
    QProgressBar* pbDownload = nullptr;
    QWidget* panDelete = nullptr;
    QLabel* lblDelete = nullptr;
    QProgressBar* pbDelete = nullptr;

private:
    struct TTransfer;
    struct TRow {
        TXMLTag* message = nullptr;
        QPushButton* action = nullptr;
    };

    void BuildControls();
    bool Passes(const TXMLTag& message) const;
    QString StorageFolder() const;
    // The account whose messages are listed.
    QString Account() const;
    TXMLTag* MessageOf(const QString& fileName) const;
    int RowOf(const QString& fileName) const;
    void SetRowState(TXMLTag& message, int state, const QString& label);
    void SetRowLabel(int row, const QString& label, bool enabled = true);
    void PlacePanel(QWidget* panel, int row);
    void ClearRows();
    void UpdateListenButton();
    void SaveStore();
    void SendDeleteNotice(const QString& sender, const QString& fileName);
    void Toast(const QString& text);
    void ShowMenu(const QPoint& pos);
    void SetTransferPanelsEnabled();

    // Puts the panel over the row, marks the message and the flag: a transfer of the row begins.
    std::shared_ptr<TTransfer> BeginTransfer(int row, QWidget* panel, int state, QString& flag);
    void StartDownload(int row);
    void CancelTransfer(std::shared_ptr<TTransfer>& transfer, QWidget* panel);
    // What a download thread hands back.
    void DownloadFailed(const QString& fileName, const char* toastKey);
    // False when the message was not marked received (the download was cancelled).
    bool DownloadDone(const TTransfer& transfer, const QString& sender, bool expired);
    void DeleteDone(const QString& fileName, const QString& sender, int outcome);
    void ResetTransferred(const QString& fileName, QString& flag);

    void StartListening(int row);
    void StopListening();
    void PlayComplete();
    // The level band of the volume slider: the peak of the sound being played.
    void SetLevel(int level);
    // The speaker volume read, shown without being set again.
    void ShowSpeakerVolume(int volume);

    TVoiceMailListServices services_;
    THandOver handOver_;
    std::unique_ptr<TXMLTag> store_;
    TXMLTag* node_ = nullptr;
    int page_ = 0;
    int pageCount_ = 0;
    int count_ = 0;
    std::vector<TRow> rows_;
    QString downloading_;
    QString deleting_;
    QString playing_;
    TAudioDeviceBusy::THold busy_;
    std::unique_ptr<TVoiceMailPlayer> player_;
    std::shared_ptr<TTransfer> download_;
    std::shared_ptr<TTransfer> delete_;
    int lastPercent_ = 0;
};

} // namespace rilo
