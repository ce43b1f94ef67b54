#pragma once
// From this call on, every thread the program starts (through pthread_create,
// whoever calls it) first sets up its alternate signal stack. Threads already
// running keep what they have. Called by the crash-dump writer at install.
void enableSignalStacksOnNewThreads();
