#pragma once
// The calculator classes a data profile may name, in the order the profile
// manager registers them.
#include <memory>
#include <vector>

namespace Kinetrax {

class Calculator;

struct CalculatorRegistryRow {
    const char* typeName;
    // A new default instance.
    std::shared_ptr<Calculator> (*create)();
};

const std::vector<CalculatorRegistryRow>& CalculatorRegistryTable();

}  // namespace Kinetrax
