#pragma once
// The host's window with the media library's plug-in.
#include "page_host.h"

namespace catalogtest {

using hosttest::makePageHost;

#ifdef CATALOG_PLUGIN
inline std::unique_ptr<KavexHostImpl> makeCatalogHost(const kztest::TempDir& programs, const kztest::TempDir& settings,
                                                      int brokerPort) {
    return makePageHost(programs, settings, brokerPort, {{"KavexCatalogPlugin", CATALOG_PLUGIN}});
}
#endif

}  // namespace catalogtest
