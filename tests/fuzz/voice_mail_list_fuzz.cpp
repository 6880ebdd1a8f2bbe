// libFuzzer target for the voice-mail list's store ("SaveAudio.xml"): read as the list reads
// it, every account's messages and fields walked, written back; what the list wrote itself reads
// back to the same tree. Built only by tools/fuzz.sh.

#include "core/xml_tag.h"
#include "fuzz_support.h"
#include "telephony/voice_mail_store.h"

#include <cstdint>

using namespace Qt::StringLiterals;
using namespace rilo;
using rilo::fuzz::Check;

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
    // What was read is written; what the list wrote itself reads back the same.
    Check(SaveVoiceMailStore(store, *root, {}));
    const std::unique_ptr<TXMLTag> written = LoadVoiceMailStore(store);
    Check(written && SaveVoiceMailStore(store, *written, {}));
    const std::unique_ptr<TXMLTag> again = LoadVoiceMailStore(store);
    Check(again && again->ToXml() == written->ToXml());
    return 0;
}
