// Builds the precompiled header every test executable reuses.
int main() { return 0; }
