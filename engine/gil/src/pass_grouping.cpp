/*
 * Splits a filter chain into passes with one greedy walk: pointwise records pile onto the open
 * group, other records can only start one or stand alone, and disabled records are left out. The
 * enable list needs an entry for every kind.
 */
#include "pass_grouping.h"

#include <cstddef>

#include "engine/gil/gil_filter.h"

namespace gil {

PassPlan planPasses(const std::vector<int>& kinds, const std::vector<int>& enable)
{
    PassPlan plan;
    bool someDisabled = false;
    for (size_t i = 0; i < kinds.size(); ++i)
        if (enable[i] != 1)
            someDisabled = true;
    if (kinds.size() >= 2) {
        std::vector<int> group;
        auto close = [&] {
            if (!group.empty())
                plan.passes.push_back(group);
            group.clear();
        };
        for (size_t i = 0; i < kinds.size(); ++i) {
            if (enable[i] != 1)
                continue;
            int k = kinds[i];
            if (k == GIL_PASS_POINTWISE) {
                group.push_back(int(i));
            } else if ((k == GIL_PASS_NEIGHBOURHOOD || k == GIL_PASS_MOVES_PIXELS) && group.empty()) {
                group.push_back(int(i)); // reads other texels: only ever first of its pass
            } else {
                // With pointwise, neighbourhood, pointwise, the second record closes {0} and
                // stands alone as {1}; the third opens {2}.
                close();
                plan.passes.push_back(std::vector<int>{int(i)});
            }
        }
        close();
        // Nothing merged and nothing skipped: the records run on their own.
        if (!someDisabled && plan.passes.size() >= kinds.size())
            plan.passes.clear();
    }
    // With every record disabled the plan is empty but still used, so the skipped records do not
    // run one by one.
    plan.usePasses = !plan.passes.empty() || someDisabled;
    return plan;
}

} // namespace gil
