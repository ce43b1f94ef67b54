#pragma once
namespace gil {
// Makes the next selection measure again; for tests only.
void resetRunmodeForTests();
} // namespace gil
