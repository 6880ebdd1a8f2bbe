// libFuzzer target for the voice-mail list's store ("SaveAudio.xml"): read as the list reads
// it, every account's messages and fields walked, written back; what the list wrote itself reads
// back to the same messages. Built only by tools/fuzz.sh.

#include "core/xml_tag.h"
#include "fuzz_support.h"
#include "telephony/voice_mail_store.h"

#include <QStringList>

#include <cstdint>

using namespace Qt::StringLiterals;
using namespace rilo;
using rilo::fuzz::Check;

namespace {

bool PlainName(const QString& name)
{
    for (const QChar c : name)
        if (!c.isLetterOrNumber() && c != u'_')
            return false;
    return !name.isEmpty();
}

// The messages as the list shows them: account, file, state, sender and dates.
QStringList Messages(const TXMLTag& root)
{
    QStringList messages;
    for (const TXMLTag* account : root.ChildTags()) {
        if (!PlainName(account->GetName()))
            continue;
        for (const TXMLTag* message : account->ChildTags()) {
            if (message->GetName() != u"message"_s)
                continue;
            messages << account->GetName() + u'|' + VoiceMailField(*message, u"filename"_s) + u'|'
                    + QString::number(VoiceMailStateOf(*message)) + u'|' + message->GetAttr(u"from"_s) + u'|'
                    + VoiceMailField(*message, u"senddate"_s);
        }
    }
    return messages;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ClearScratch();
    const QString store = fuzz::ScratchFile(u"SaveAudio.xml"_s, data, size);
    const std::unique_ptr<TXMLTag> root = LoadVoiceMailStore(store);
    Check(root != nullptr);
    for (const TXMLTag* account : root->ChildTags()) {
        for (const TXMLTag* message : account->ChildTags()) {
            const QString name = VoiceMailField(*message, u"filename"_s);
            if (message->FirstChild(u"filename"_s))
                Check(VoiceMailHasFile(name, *account));
            // A message without a state, or with one that is no number, reads as -1.
            if (!message->FirstChild(u"state"_s))
                Check(VoiceMailStateOf(*message) == -1);
            IsVoiceMailAddress(VoiceMailField(*message, u"downurl"_s), u"127.0.0.28"_s);
        }
    }
    // What was read is written; the messages the list wrote itself read back the same.
    Check(SaveVoiceMailStore(store, *root, {}));
    const std::unique_ptr<TXMLTag> written = LoadVoiceMailStore(store);
    Check(written && SaveVoiceMailStore(store, *written, {}));
    const std::unique_ptr<TXMLTag> again = LoadVoiceMailStore(store);
    Check(again && Messages(*again) == Messages(*written));
    return 0;
}
