/*
 * Compiles a small path language into steps and runs them against element trees. Compile cuts the
 * path at each "/" outside quotes, and TXPMatch::Parse turns each piece into an element name and
 * attribute tests. SelectTags then walks the steps level by level and collects what passes the
 * last one, while Matches answers yes or no by recursion. A first step with a single "/" is tested
 * against the given element itself, and later ones against child elements.
 */
#include "core/xpath_lite.h"

#include "platform/system_text.h"

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

bool IsAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Attribute values compare as system-code-page bytes with ASCII letters lower-cased. The
// trail byte of a two-byte character is left alone, or two characters would compare equal.
QByteArray ComparableValue(QStringView text)
{
    // ASCII text has the same bytes in Latin-1, so it needs no code page conversion.
    QByteArray bytes = IsAscii(text) ? text.toLatin1() : WideToAnsi(text.toString());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        char& c = bytes[i];
        if (static_cast<unsigned char>(c) >= 0x80)
            ++i;
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    return bytes;
}

bool AttrTestPasses(const TNvpNode& test, const TXMLTag& tag)
{
    const QString& expected = test.Value;
    // An empty expected value passes for any element, whether or not it has the attribute.
    if (expected.isEmpty())
        return true;
    const QString actual = tag.GetAttr(test.Name);
    if (expected.endsWith(u'*')) {
        const QByteArray prefix = ComparableValue(QStringView(expected).chopped(1));
        // A lone "*" leaves no prefix. It is refused here because every value starts with an empty
        // one.
        if (prefix.isEmpty())
            return false;
        return ComparableValue(actual).startsWith(prefix);
    }
    if (IsAscii(expected) && IsAscii(actual))
        return actual.compare(expected, Qt::CaseInsensitive) == 0;
    return ComparableValue(actual) == ComparableValue(expected);
}

// Calls fn for each candidate of a step until fn returns false.
template <typename Fn>
void ForEachCandidate(const TXPMatch& step, const TXMLTag& context, bool isFirstStep, bool firstOnly,
                      Fn&& fn)
{
    // Chooses where candidates come from: a search by name for "//", the context itself for the
    // first step, otherwise its direct children. Attribute tests are left to Passes.
    if (step.Descendant) {
        for (TXMLTag* tag : context.FindTags(step.TagName, firstOnly)) {
            if (!fn(*tag))
                return;
        }
    } else if (isFirstStep) {
        fn(const_cast<TXMLTag&>(context));
    } else {
        const bool any = step.TagName == u"*"_s;
        for (const auto& node : context.Nodes()) {
            // The node list also holds nodes that are not elements, so IsTag must be checked
            // before the cast below.
            if (!node->IsTag() || (!any && node->GetName() != step.TagName))
                continue;
            if (!fn(*static_cast<TXMLTag*>(node.get())))
                return;
        }
    }
}

} // namespace

// ---- TXPMatch ----

void TXPMatch::AddAttrTest(const QString& name, const QString& value)
{
    AttrTests.Add(std::make_unique<TAttr>(name, value));
}

// Adds to the name and tests already held without clearing them, so each object should parse one
// step; Compile makes a new one each time.
void TXPMatch::Parse(const QString& stepText)
{
    const QString text = Trim(stepText);
    const qsizetype n = text.size();
    // The first character is skipped unread as the step's "/", so a step text must begin with one.
    qsizetype i = 1;
    if (n > 2 && text.startsWith("//"_L1)) {
        Descendant = true;
        i = 2;
    }
    bool nameDone = false;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == u'[') {
            nameDone = true;
            // The jumps rely on the exact form [@name="value"] without blanks. For /x[@id="a""b"]
            // the name is id and the value is a"b.
            i += 2; // "[" and the "@" after it
            const qsizetype nameStart = i;
            while (i < n && text.at(i) != u'=')
                ++i;
            const QString attrName = text.mid(nameStart, i - nameStart);
            i += 2; // "=" and the opening quote
            QString value;
            while (i < n) {
                if (text.at(i) == u'"') {
                    // A doubled quote stands for one quote inside the value; a single one ends it.
                    if (i + 1 < n && text.at(i + 1) == u'"') {
                        value += u'"';
                        i += 2;
                        continue;
                    }
                    break;
                }
                value += text.at(i);
                ++i;
            }
            i += 2; // the closing quote and the "]"
            AddAttrTest(attrName, value);
        } else if (c == u'@') {
            nameDone = true;
            ++i;
            const qsizetype nameStart = i;
            while (i < n && text.at(i) != u'@')
                ++i;
            AddAttrTest(text.mid(nameStart, i - nameStart), QString());
        } else {
            // Once a test has begun, stray characters are passed over and not added to the name.
            if (!nameDone)
                TagName += c;
            ++i;
        }
    }
}

// Names compare with case, and every attribute test has to pass.
bool TXPMatch::Passes(const TXMLTag& tag) const
{
    if (TagName != u"*"_s && tag.GetName() != TagName)
        return false;
    for (const auto& test : AttrTests) {
        if (!AttrTestPasses(*test, tag))
            return false;
    }
    return true;
}

// ---- TXPLite ----

TXPLite::TXPLite(const QString& path)
{
    // An empty path leaves no steps. SelectTags then finds nothing, while Matches accepts every
    // element.
    if (!path.isEmpty())
        Compile(path);
}

// Replaces the earlier steps. "/a//b" becomes "/a" and "//b", each piece keeping its own slashes
// because Parse reads them.
void TXPLite::Compile(const QString& path)
{
    steps_.clear();
    const qsizetype n = path.size();
    auto addStep = [this, &path](qsizetype from, qsizetype to) {
        auto step = std::make_unique<TXPMatch>();
        step->Parse(path.mid(from, to - from + 1));
        steps_.push_back(std::move(step));
    };

    qsizetype start = 0;
    // The first character is the first step's own "/"; a leading "//" is one step marker.
    qsizetype i = (n > 2 && path.at(1) == u'/') ? 2 : 1;
    while (i < n) {
        QChar c = path.at(i);
        // A slash inside a value must not cut the path: /x[@id="a/b"]/y has two steps, not three.
        if (c == u'"' || c == u'\'') {
            // Skip a quoted value, where a doubled "" is part of the value.
            for (qsizetype q = i + 1; q < n; ++q) {
                if (path.at(q) != u'"')
                    continue;
                if (q + 1 < n && path.at(q + 1) == u'"') {
                    ++q;
                    continue;
                }
                i = q;
                break;
            }
            // Read again because i may now be on the closing quote, which can also be the last
            // character of the path.
            c = path.at(i);
        }
        if (c == u'/') {
            addStep(start, i - 1);
            start = i;
            if (i + 1 < n && path.at(i + 1) == u'/')
                ++i;
            ++i;
            continue;
        }
        // The last step has no "/" after it, so the end of the path closes it.
        if (i == n - 1)
            addStep(start, i);
        ++i;
    }
}

TXMLTagList TXPLite::MatchStep(const TXMLTag& context, int stepIndex, bool firstOnly) const
{
    TXMLTagList passing;
    const TXPMatch& step = Step(stepIndex);
    ForEachCandidate(step, context, stepIndex == 0, firstOnly, [&](TXMLTag& candidate) {
        if (step.Passes(candidate))
            passing.Add(&candidate);
        return true;
    });
    return passing;
}

// The list holds pointers into root's tree, so it is of use only while that tree exists.
TXMLTagList TXPLite::SelectTags(const TXMLTag& root, bool firstOnly) const
{
    TXMLTagList result;
    if (steps_.empty())
        return result;
    TXMLTagList current;
    current.Add(const_cast<TXMLTag*>(&root));
    const int last = StepCount() - 1;
    for (int index = 0; index <= last; ++index) {
        TXMLTagList next;
        for (const TXMLTag* tag : current) {
            const TXMLTagList passing = MatchStep(*tag, index, firstOnly);
            (index == last ? result : next).Append(passing);
        }
        if (firstOnly && !result.IsEmpty())
            break;
        // Elements that passed this step are the contexts of the next. If none did, the remaining
        // rounds have nothing to visit and the result stays empty.
        current = std::move(next);
    }
    return result;
}

// Before the last step, every passing candidate must match the rest of the path, not just one. For
// /m/x/y, an m with two x children of which one lacks y does not match, though SelectTags would
// still return the y of the other.
bool TXPLite::MatchFrom(const TXMLTag& tag, int depth) const
{
    const TXPMatch& step = Step(depth);
    const bool lastStep = depth == StepCount() - 1;
    bool anyPassed = false;
    bool allMatched = true;
    ForEachCandidate(step, tag, depth == 0, false, [&](TXMLTag& candidate) {
        if (!step.Passes(candidate))
            return true;
        anyPassed = true;
        if (lastStep)
            return false; // one passing candidate is enough
        if (!MatchFrom(candidate, depth + 1)) {
            allMatched = false;
            return false;
        }
        return true;
    });
    // With no passing candidate allMatched is still true, so anyPassed is needed to turn that case
    // into a failure.
    return anyPassed && allMatched;
}

bool TXPLite::Matches(const TXMLTag& tag) const
{
    if (steps_.empty())
        return true;
    return MatchFrom(tag, 0);
}

} // namespace rilo
