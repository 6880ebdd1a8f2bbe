#pragma once

// The main window's voice-mail side: the notices the server pushes ("leaveword-temp") and the
// list of waiting voice messages asked for after every roster fetch, merged into the local
// voice-mail store of the telephony side.

#include "core/listener_handle.h"

#include <QString>

#include <functional>
#include <memory>

namespace rilo {

class TJabberSession;
class TXMLTag;

// What the voice-mail side calls in the telephony subsystem.
class TVoiceMailServices {
public:
    virtual ~TVoiceMailServices() = default;
    // The local store: a document whose root is "UserList" (a new empty one when there is none).
    virtual std::unique_ptr<TXMLTag> LoadVoiceMailStore() = 0;
    // Writes the store whole through the telephony side's writer of the store file, when the
    // disk has room for it (HasFreeDiskSpace); false when it was not written.
    virtual bool SaveVoiceMailStore(const TXMLTag& store) = 0;
    // The voice-mail list: a pushed message merged in (with a toast), or, without one, the list
    // refreshed from the store file (made and docked in the main window when missing).
    virtual void ShowVoiceMailList(const TXMLTag* pushed) = 0;
    // The toast without owner.
    virtual void ShowToast(const QString& text) = 0;
    // The new-voice-mail toast, whose click shows the voice-mail page.
    virtual void ShowNewVoiceMailToast(const QString& text) = 0;
};

class TMainVoiceMail {
public:
    // Listens for pushes from now on.
    TMainVoiceMail(TJabberSession& session, TVoiceMailServices& services);
    ~TMainVoiceMail();

    void RequestVoiceMailList();
    void VoiceMailPushHandler(const QString& event, TXMLTag* tag);
    void VoiceMailListResult(const QString& event, TXMLTag* tag);

private:
    TJabberSession& session_;
    TVoiceMailServices& services_;
    TListenerHandle push_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace rilo
