/*
 * Checks a name/value list that sorts its nodes by name as they are added and takes each one over
 * through a unique_ptr. The tests add nodes in a chosen order, then read them back by position or
 * by name. Equal names stand side by side with the newest first, and a miss gives a null node or
 * an empty string instead of an error.
 */
#include "core/nvp_list.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

QStringList Names(const TNvpList& list)
{
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names << list.NameAt(i);
    return names;
}

TEST(NvpList, KeepsNamesInOrdinalOrder)
{
    // Order goes by UTF-16 value: "Z" (0x5A) comes before "a" (0x61), and U+10000 is stored as
    // 0xD800 0xDC00, whose first unit is below 0xFFFF.
    const std::pair<QStringList, QStringList> cases[] = {
        {{u"type"_s, u"idx"_s, u"id"_s}, {u"id"_s, u"idx"_s, u"type"_s}},
        {{u"a"_s, u"Z"_s, u"B"_s}, {u"B"_s, u"Z"_s, u"a"_s}},
        {{u"xmlns"_s, u"to"_s, u"from"_s, u"id"_s}, {u"from"_s, u"id"_s, u"to"_s, u"xmlns"_s}},
        // Code units, not code points: a surrogate pair sorts before U+FFFF.
        {{u"\uffff"_s, u"\U00010000"_s}, {u"\U00010000"_s, u"\uffff"_s}},
    };
    for (const auto& [added, expected] : cases) {
        TAttrList list;
        for (const QString& name : added)
            list.Add(std::make_unique<TAttr>(name, u"v"_s));
        EXPECT_EQ(Names(list), expected) << added.join(u',').toStdString();
    }
}

TEST(NvpList, NewNodeGoesBeforeExistingNodesOfTheSameName)
{
    TNvpList list;
    list.Add(std::make_unique<TNvpNode>(u"a"_s, u"1"_s));
    list.Add(std::make_unique<TNvpNode>(u"b"_s, u"old"_s));
    list.Add(std::make_unique<TNvpNode>(u"c"_s, u"3"_s));
    list.Add(std::make_unique<TNvpNode>(u"b"_s, u"new"_s));
    EXPECT_EQ(Names(list), (QStringList{u"a"_s, u"b"_s, u"b"_s, u"c"_s}));
    EXPECT_EQ(list.ValueAt(1), u"new"_s);
    EXPECT_EQ(list.ValueAt(2), u"old"_s);
    ASSERT_NE(list.Find(u"b"_s), nullptr);
    EXPECT_EQ(list.Find(u"b"_s)->Name, u"b"_s);
}

TEST(NvpList, FindsEveryNameAndNothingElse)
{
    TNvpList list;
    const QStringList names{u"from"_s, u"id"_s, u"to"_s, u"type"_s, u"xml:lang"_s, u"xmlns"_s, u"Z"_s};
    for (const QString& name : names)
        list.Add(std::make_unique<TNvpNode>(name, name + u"!"_s));
    for (const QString& name : names) {
        const TNvpNode* node = list.Find(name);
        ASSERT_NE(node, nullptr) << name.toStdString();
        EXPECT_EQ(node->Value, name + u"!"_s);
        EXPECT_EQ(list.ValueOf(name), name + u"!"_s);
    }
    // Near misses around the stored names: a prefix ("i"), a longer name ("ids"), another case
    // ("TYPE"), and "" and "zz", which sort before and after everything in the list.
    for (const QString& absent : {u""_s, u"A"_s, u"i"_s, u"ids"_s, u"zz"_s, u"TYPE"_s})
        EXPECT_EQ(list.Find(absent), nullptr) << absent.toStdString();
    EXPECT_EQ(TNvpList().Find(u"x"_s), nullptr);
}

TEST(NvpList, OutOfRangePositionsReadEmpty)
{
    TNvpList list;
    list.Add(std::make_unique<TNvpNode>(u"n"_s, u"v"_s));
    // With one node only position 0 is valid, so 1 is the first position past the end.
    for (int index : {-1, 1, 100}) {
        EXPECT_TRUE(list.NameAt(index).isEmpty());
        EXPECT_TRUE(list.ValueAt(index).isEmpty());
        EXPECT_EQ(list.PairAt(index), nullptr);
    }
    EXPECT_EQ(list.PairAt(0)->Value, u"v"_s);
    EXPECT_TRUE(list.ValueOf(u"missing"_s).isEmpty());
}

} // namespace
} // namespace rilo
