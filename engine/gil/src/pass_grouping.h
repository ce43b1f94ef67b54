#pragma once
// The rule that groups a chain of GPU filter records into passes by their pass
// kind; pure, so it is tested on its own.
#include <vector>

namespace gil {

struct PassPlan {
    // Record indices of each pass, in order; a pass of two or more records is
    // drawn by one composite program.
    std::vector<std::vector<int>> passes;
    // True when the passes run; false when the records run one by one.
    bool usePasses = false;
};

PassPlan planPasses(const std::vector<int>& passKinds, const std::vector<int>& enable);

} // namespace gil
