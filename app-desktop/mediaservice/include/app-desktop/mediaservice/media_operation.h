#pragma once
// One pending file operation of a deletion: the in-memory form of a
// media_operations row. The database fills it with the row as stored (its path
// the library's wire text); the store hands it to the service with the path in
// the file's own bytes.
#include <cstdint>
#include <string>

namespace KavexDatabase {

class KXMediaOperation {
public:
    virtual ~KXMediaOperation() = default;

    int64_t id = 0;
    std::string data;       // full path of the file the operation works on
    int32_t operation = 0;  // 1 = move the file to the trash; a pass skips any other value
    bool webDelete = false; // the deletion's forceWebDelete, kept for the record
};

}  // namespace KavexDatabase
