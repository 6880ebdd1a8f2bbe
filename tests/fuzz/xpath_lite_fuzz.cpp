// libFuzzer target for path expressions: compiling arbitrary path text and matching it against
// an element tree. The first byte n and the n bytes after it build the tree (one operation a
// byte); the rest is the path, as UTF-8. Built only by tools/fuzz.sh.

#include "core/xml_tag.h"
#include "core/xpath_lite.h"
#include "fuzz_support.h"

#include <QString>

#include <cstdint>
#include <set>

using namespace Qt::StringLiterals;
using namespace rilo;
using rilo::fuzz::Check;

namespace {

const QString kNames[] = { u"iq"_s, u"query"_s, u"item"_s, u"message"_s, u"body"_s, u"x"_s, u"*"_s, u"IQ"_s };
const QString kAttrNames[] = { u"type"_s, u"xmlns"_s, u"id"_s, u"to"_s };
const QString kValues[] = { u"set"_s, u"SET"_s, u"jabber:iq:roster"_s, u"jabber:x"_s, u"\u4e2d\u6587"_s,
    QString(), u"a\"b"_s, u"x*"_s };
constexpr int kMaxDepth = 32;

// Each byte: 0 adds a child named by bits 2-4 and steps into it, 1 steps back out, 2 sets the
// attribute of bits 2-3 to the value of bits 4-6, 3 adds text.
void BuildTree(TXMLTag& root, const std::uint8_t* ops, std::size_t count, std::set<const TXMLTag*>& all)
{
    all.insert(&root);
    TXMLTag* current = &root;
    int depth = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t op = ops[i];
        switch (op & 3) {
        case 0:
            if (depth < kMaxDepth) {
                current = current->AddChild(kNames[(op >> 2) & 7]);
                all.insert(current);
                ++depth;
            }
            break;
        case 1:
            if (current->Parent()) {
                current = current->Parent();
                --depth;
            }
            break;
        case 2:
            current->SetAttr(kAttrNames[(op >> 2) & 3], kValues[(op >> 4) & 7]);
            break;
        default:
            current->AddText(u"t"_s);
            break;
        }
    }
}

void CheckSelected(const TXPLite& path, const TXMLTagList& selected, const std::set<const TXMLTag*>& all)
{
    for (const TXMLTag* tag : selected) {
        Check(all.count(tag) == 1);
        Check(path.Step(path.StepCount() - 1).Passes(*tag));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t opCount = data[0];
    if (size < 1 + opCount)
        return 0;
    TXMLTag root(kNames[data[0] & 7]);
    std::set<const TXMLTag*> all;
    BuildTree(root, data + 1, opCount, all);

    const QString text = fuzz::DecodeText(data + 1 + opCount, size - 1 - opCount, true);
    const TXPLite path(text);
    Check(path.StepCount() <= text.size());
    if (path.StepCount() == 0) {
        Check(path.SelectTags(root, false).IsEmpty());
        Check(path.Matches(root));
        return 0;
    }
    CheckSelected(path, path.SelectTags(root, false), all);
    CheckSelected(path, path.SelectTags(root, true), all);
    for (const TXMLTag* tag : all) {
        // A path whose first step is a child step starts at the element itself.
        if (path.Matches(*tag) && !path.Step(0).Descendant)
            Check(path.Step(0).Passes(*tag));
    }
    return 0;
}
