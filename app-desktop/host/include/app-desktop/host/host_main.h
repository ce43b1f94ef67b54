#pragma once
// Program entry of KavexZuno.
int kavexHostMain(int argc, char** argv);
