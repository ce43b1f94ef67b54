#pragma once
// The quick check of a service's own database file before the service opens
// it. A file that SQLite finds damaged (no database, malformed pages, a
// truncated file, a folder in its place) is moved aside with its -wal, -shm
// and -journal files under a dated name (setAsideDamagedFile), so the service
// starts a new one while the old one stays for the user; nothing is deleted.
// A file that cannot be checked now (locked, unreadable, out of memory) is left
// as it is. Runs on the thread that opens the database.
#include <string>

// True when the file was damaged and moved aside; *movedTo gets its new name.
// An empty file is a new database unless emptyIsDamaged: the caller knows it
// held data (a library beside a list of watched folders), so it was cut off.
bool kxSetAsideDamagedDatabase(const std::string& path, std::string* movedTo = nullptr, bool emptyIsDamaged = false);
