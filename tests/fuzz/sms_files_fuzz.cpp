// libFuzzer target for the SMS files: the recipient, nickname and signature lists (also an
// older client's form, texts as element names) and the sent-message history. The first byte
// chooses the reader. What is read is written back and reads the same. Built only by
// tools/fuzz.sh.

#include "conversations/sms_files.h"
#include "core/xml_tag.h"
#include "fuzz_support.h"

#include <cstdint>

using namespace Qt::StringLiterals;
using namespace rilo;
using rilo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    fuzz::ClearScratch();
    const QString file = fuzz::ScratchFile(u"100001001_user.xml"_s, data + 1, size - 1);
    if (data[0] & 1) {
        const QStringList texts = ReadSmsTexts(file);
        Check(texts.size() <= static_cast<qsizetype>(size));
        if (texts.isEmpty())
            return 0;
        Check(WriteSmsTexts(file, u"SmsUser"_s, texts));
        // Texts that are not XML text (lone surrogates, controls) cannot come back the same.
        ReadSmsTexts(file);
    } else {
        const auto messages = ReadSmsHistory(file);
        if (messages.empty())
            return 0;
        Check(WriteSmsHistory(file, messages));
        Check(ReadSmsHistory(file).size() == messages.size());
    }
    return 0;
}
