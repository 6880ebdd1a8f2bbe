#pragma once

#include "core/nvp_list.h"
#include "core/xml_tag.h"

#include <QString>

#include <memory>
#include <vector>

namespace rilo {

// One step of a path: an element name ("*" for any), attribute tests, and whether it was
// written with "//".
class TXPMatch {
public:
    TXPMatch() = default;

    void Parse(const QString& stepText);
    void AddAttrTest(const QString& name, const QString& value);

    // Whether an element passes the name and every attribute test.
    bool Passes(const TXMLTag& tag) const;

    QString TagName;
    bool Descendant = false;
    TAttrList AttrTests;
};

// A compiled XPath-lite path such as /iq[@type="set"]/query[@xmlns="jabber:iq:oob"].
// Attribute values compare without regard to ASCII case; a value ending in "*" is a prefix.
class TXPLite {
public:
    TXPLite() = default;
    explicit TXPLite(const QString& path);
    TXPLite(const TXPLite&) = delete;
    TXPLite& operator=(const TXPLite&) = delete;

    void Compile(const QString& path);

    // The elements the whole path selects below (and at) the root.
    TXMLTagList SelectTags(const TXMLTag& root, bool firstOnly) const;

    // Whether the element matches the whole path; a path with no steps matches everything.
    bool Matches(const TXMLTag& tag) const;

    TXMLTagList MatchStep(const TXMLTag& context, int stepIndex, bool firstOnly) const;
    bool MatchFrom(const TXMLTag& tag, int depth) const;

    int StepCount() const { return static_cast<int>(steps_.size()); }
    const TXPMatch& Step(int index) const { return *steps_[static_cast<size_t>(index)]; }

private:
    std::vector<std::unique_ptr<TXPMatch>> steps_;
};

// Whether the element matches the whole path.
inline bool MatchesPath(const TXMLTag& tag, const QString& path)
{
    return TXPLite(path).Matches(tag);
}

} // namespace rilo
