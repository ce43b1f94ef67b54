/*
 * Runs a plug-in's factory function and turns any C++ exception it throws into a logged error and
 * a null result.
 */
#include "plugin/kavex_plugin.h"

#include <exception>

#include "sdk-core/gcore/logger.h"

KavexPlugin* makePluginOrNull(const char* name, const std::function<KavexPlugin*()>& make) {
    try {
        return make();
    } catch (const std::exception& e) {
        KX_LOG_ERROR("%s: construction failed: %s\n", name, e.what());
    } catch (...) {
        KX_LOG_ERROR("%s: construction failed\n", name);
    }
    return nullptr;
}
