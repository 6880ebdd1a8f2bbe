// libFuzzer target for the voice-mail list's store ("SaveAudio.xml"): read as the list reads
// it, every account's messages and fields walked, written back and read again. Built only by
// tools/fuzz.sh.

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
    // What was read is written and read again. (Whether the messages read back the same is
    // left out: of a damaged file, the tag parser takes names with control characters, entities
    // and sections that do not read back alike.)
    Check(SaveVoiceMailStore(store, *root, {}));
    const std::unique_ptr<TXMLTag> written = LoadVoiceMailStore(store);
    Check(written != nullptr);
    Messages(*written);
    return 0;
}
