#pragma once
// The base of engine objects that story editing shares by reference: a count
// that starts at 1 and the object's address in one process-wide registry (an
// ordered set guarded by its own lock). Owners still delete such objects
// directly; the registry only records what was made.
#include <cstdint>

class TRMediaPlayerReferenceCountedObject {
public:
    TRMediaPlayerReferenceCountedObject();
    virtual ~TRMediaPlayerReferenceCountedObject();
    TRMediaPlayerReferenceCountedObject(const TRMediaPlayerReferenceCountedObject&) = delete;
    TRMediaPlayerReferenceCountedObject& operator=(const TRMediaPlayerReferenceCountedObject&) = delete;

    int64_t getReferenceCount() const { return m_referenceCount; }

    // Whether the registry holds the address (thread-safe).
    static bool isRegistered(const void* object);

private:
    int64_t m_referenceCount = 1;
};
