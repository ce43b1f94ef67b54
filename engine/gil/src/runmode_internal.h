#pragma once
namespace gil {
// Makes the next selection measure again; for tests only.
void resetRunmodeForTests();
// The maximum texture size the texture-size check compares with; 0 reads it
// from GL again. For tests only.
void setMaxTextureSizeForTests(int size);
// The texture-size check's context cannot be made current while set. For
// tests only.
void failMakeCurrentForTests(bool fail);
} // namespace gil
