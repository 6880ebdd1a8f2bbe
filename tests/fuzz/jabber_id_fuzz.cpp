// libFuzzer target for JIDs: splitting, the bare and full forms, and the character check.
// The first byte chooses UTF-8 (bit 0) or raw UTF-16 for the rest. Built only by tools/fuzz.sh.

#include "core/jabber_id.h"
#include "fuzz_support.h"

#include <QString>

#include <cstdint>

using namespace rilo;
using rilo::fuzz::Check;

namespace {

bool SameParts(const TJabberID& a, const TJabberID& b)
{
    return a.User() == b.User() && a.Domain() == b.Domain() && a.Resource() == b.Resource();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QString text = fuzz::DecodeText(data + 1, size - 1, data[0] & 1);

    const TJabberID jid(text);
    Check(jid.Jid() == text);
    // The parts never hold the separators they were split at.
    Check(!jid.User().contains(u'@') && !jid.User().contains(u'/') && !jid.Domain().contains(u'/'));
    const qsizetype slash = text.indexOf(u'/');
    const QString beforeSlash = slash < 0 ? text : text.left(slash);
    Check(
        jid.User().size() + jid.Domain().size() + (beforeSlash.contains(u'@') ? 1 : 0) == beforeSlash.size());
    Check(slash < 0 ? jid.Resource().isEmpty() : jid.Resource() == text.mid(slash + 1));

    // The forms give the text back, unless it had an empty user before its "@" or an empty
    // resource after its "/".
    const bool emptyUser = beforeSlash.startsWith(u'@');
    const bool emptyResource = slash == text.size() - 1;
    if (!emptyUser && !emptyResource)
        Check(jid.FullJid() == text);

    // Parsing a form again gives the same parts.
    const TJabberID full(jid.FullJid());
    const TJabberID bare(jid.BareJid());
    if (!beforeSlash.mid(beforeSlash.indexOf(u'@') + 1).contains(u'@') || !jid.User().isEmpty())
        Check(SameParts(full, jid));
    Check(bare.Resource().isEmpty());

    if (IsValidJid(text)) {
        Check(SameParts(full, jid));
        Check(bare.User() == jid.User() && bare.Domain() == jid.Domain());
        // An "@" in the resource puts the whole text in the node class (that is how the check
        // reads a text), so only texts without one say anything about their forms.
        if (!text.mid(slash + 1).contains(u'@') || slash < 0) {
            Check(IsValidJid(jid.FullJid()));
            Check(IsValidJid(jid.BareJid()));
        }
        Check(jid.User().size() <= 256 && jid.Domain().size() <= 256 && jid.Resource().size() <= 256);
    }
    return 0;
}
