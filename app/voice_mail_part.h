#pragma once

// The voice-mail list of the program's main window: made once, docked on the voice-mail page,
// fed by the pushed notices and the list asked for after each login.

#include "telephony/voice_mail_list.h"

#include <QPointer>
#include <QString>

#include <functional>

namespace rilo {

class TJabberSession;
class TVoiceMessagePart;
class TXMLTag;

class TVoiceMailPart {
public:
    // Where the list docks, the new-voice-mail toast (its click shows the page), and the
    // services of the list itself.
    TVoiceMailPart(TJabberSession& session, std::function<QWidget*()> dockPanel,
        std::function<void(const QString& text)> newVoiceMailToast, TVoiceMailListServices services);
    ~TVoiceMailPart();

    // Without an element the list is made when missing and read again; a pushed notice is
    // merged into the store (a blocked sender's is ignored), with the toast when it brought
    // something new and the user wants to hear of voice mail.
    void ShowVoiceMailList(const TXMLTag* pushed);
    void CloseVoiceMailList();
    TAudioInfoForm* List() const { return list_.data(); }
    // Where the list's item view opens (not owned; none: the list opens no view). Put back to
    // none before the part goes.
    void SetItemViews(TVoiceMessagePart* views) { views_ = views; }
    const QString& StorePath() const { return services_.StorePath; }

private:
    void MakeList();
    void ShowItemView(const TXMLTag& message, std::function<void(int)> act);
    void CloseItemView();

    TJabberSession& session_;
    std::function<QWidget*()> dockPanel_;
    std::function<void(const QString&)> newVoiceMailToast_;
    TVoiceMailListServices services_;
    QPointer<TAudioInfoForm> list_;
    TVoiceMessagePart* views_ = nullptr;
};

} // namespace rilo
