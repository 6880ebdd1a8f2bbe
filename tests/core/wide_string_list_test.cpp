/*
 * Exercises TWideStringList, a list that pairs each string with an optional object it owns. One
 * test builds a list out of order and then edits it in place, each step relying on the positions
 * left by the step before; the other checks that bad positions throw and leave the list as it was.
 */
#include "core/wide_string_list.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

struct Item {
    explicit Item(int v) : value(v) {}
    int value;
};

TEST(WideStringList, KeepsEntriesWithTheirObjectsInOrder)
{
    TWideStringList<Item> list;
    EXPECT_EQ(list.Add(u"b"_s, std::make_unique<Item>(2)), 0);
    EXPECT_EQ(list.Add(u"d"_s), 1);
    list.Insert(0, u"a"_s, std::make_unique<Item>(1));
    list.Insert(2, u"c"_s, std::make_unique<Item>(3));
    // Position 4 equals the count here, so inserting at the very end is allowed.
    list.Insert(4, u"e"_s);
    ASSERT_EQ(list.Count(), 5);
    QStringList order;
    for (int i = 0; i < list.Count(); ++i)
        order << list.Strings(i);
    EXPECT_EQ(order, (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}));
    EXPECT_EQ(list.Objects(2)->value, 3);
    EXPECT_EQ(list.Objects(3), nullptr);

    EXPECT_EQ(list.IndexOf(u"c"_s), 2);
    EXPECT_EQ(list.IndexOf(u"C"_s), -1);

    // Ownership moves to the caller; the entry stays, with a null object.
    auto taken = list.TakeObject(0);
    EXPECT_EQ(taken->value, 1);
    EXPECT_EQ(list.Objects(0), nullptr);
    list.Delete(0);
    EXPECT_EQ(list.Strings(0), u"b"_s);
    list.SetString(0, u"B"_s);
    list.SetObject(0, std::make_unique<Item>(9));
    EXPECT_EQ(list.Objects(0)->value, 9);
    EXPECT_EQ(list.IndexOf(u"B"_s), 0);
}

TEST(WideStringList, RefusesPositionsOutsideTheList)
{
    TWideStringList<Item> list;
    list.Add(u"only"_s);
    // With one entry, 1 would still append; 2 is the first position refused.
    EXPECT_THROW(list.Insert(2, u"x"_s), std::out_of_range);
    EXPECT_THROW(list.Insert(-1, u"x"_s), std::out_of_range);
    EXPECT_THROW(list.Delete(1), std::out_of_range);
    EXPECT_THROW(list.Delete(-1), std::out_of_range);
    EXPECT_THROW(list.Strings(1), std::out_of_range);
    EXPECT_THROW(list.Objects(5), std::out_of_range);
    EXPECT_EQ(list.Count(), 1);
}

} // namespace
} // namespace rilo
