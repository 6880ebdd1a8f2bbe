/*
 * Checks the order in which RelayCandidates offers relays for given loads. TriedPersons builds one
 * record per load and turns the result back into indexes, so each case compares two plain lists.
 */
#include "media/qe_vts_session.h"

#include <gtest/gtest.h>

namespace rilo {
namespace {

QList<int> TriedPersons(const QList<int>& persons)
{
    QList<THostRecord> offered;
    // The port carries each relay's position: index 2 gets port 8002, and 8002 - 8000 gives 2 back
    // wherever it lands.
    for (int i = 0; i < persons.size(); ++i)
        offered.append({ QString::number(i), QStringLiteral("127.0.0.%1").arg(i + 1), 8000 + i, persons[i] });
    QList<int> tried;
    for (const THostRecord& relay : RelayCandidates(offered))
        tried.append(relay.Port - 8000);
    return tried;
}

TEST(RelayCandidates, TriesTheLeastLoadedFirstAndLeavesOutTheOverloaded)
{
    struct Case {
        QList<int> persons;
        QList<int> triedIndexes;
    } cases[] = {
        { { 800, 50, 900, 901 }, { 1, 0, 2 } },
        // Equal loads keep the offered order.
        { { 10, 5, 10, 5 }, { 1, 3, 0, 2 } },
        // Negative loads come after every load from 0 to 900.
        { { -1, 900, 0, -5 }, { 2, 1, 3, 0 } },
        { { 901, 5000 }, {} },
        { {}, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TriedPersons(c.persons), c.triedIndexes) << c.persons.size();
}

} // namespace
} // namespace rilo
