#include "engine/entries/reference_counted.h"

#include <set>

#include "sdk-core/gcore/thread.h"

namespace {

// Made on first use and never destroyed, so objects that outlive static
// destruction can still reach it.
struct ObjectRegistry {
    gcore::Mutex lock;
    std::set<const void*> addresses;
};

ObjectRegistry& objectRegistry() {
    static ObjectRegistry* registry = new ObjectRegistry;
    return *registry;
}

}  // namespace

TRMediaPlayerReferenceCountedObject::TRMediaPlayerReferenceCountedObject() {
    ObjectRegistry& r = objectRegistry();
    gcore::AutoLock hold(r.lock);
    r.addresses.insert(this);
}

// The address stays recorded: the registry lists what was made, and a new
// object at the same address simply finds it present.
TRMediaPlayerReferenceCountedObject::~TRMediaPlayerReferenceCountedObject() = default;

bool TRMediaPlayerReferenceCountedObject::isRegistered(const void* object) {
    ObjectRegistry& r = objectRegistry();
    gcore::AutoLock hold(r.lock);
    return r.addresses.count(object) != 0;
}
