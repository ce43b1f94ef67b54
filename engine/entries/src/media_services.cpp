/*
 * Holds one process-wide services pointer, atomic so that threads can set and read it; null until
 * set.
 */
#include "engine/entries/media_services.h"

#include <atomic>

namespace {
std::atomic<const TRMediaServices*> g_mediaServices{nullptr};
}  // namespace

void trSetMediaServices(const TRMediaServices* services) { g_mediaServices.store(services); }

const TRMediaServices* trMediaServices() { return g_mediaServices.load(); }
