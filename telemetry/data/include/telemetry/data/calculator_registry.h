#pragma once
// The calculator classes a data profile may name, in the order the profile
// manager registers them. A row without a factory names a class that is not
// built into this library yet; registration skips it.
#include <memory>
#include <vector>

namespace Kinetrax {

class Calculator;

struct CalculatorRegistryRow {
    const char* typeName;
    // A new default instance, or null.
    std::shared_ptr<Calculator> (*create)();
};

const std::vector<CalculatorRegistryRow>& CalculatorRegistryTable();

}  // namespace Kinetrax
