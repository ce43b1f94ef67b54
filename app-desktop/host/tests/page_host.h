#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app-desktop/host/kavex_host_impl.h"
#include "testsupport/testsupport.h"

namespace hosttest {

// The host's window with page plug-ins ({name, library path}) loaded from a program folder of its own,
// each one's bus on the given broker; no services are started. Host: KavexHostImpl or a test's class over it.
template <class Host = KavexHostImpl>
std::unique_ptr<Host> makePageHost(const kztest::TempDir& programs, const kztest::TempDir& settings, int brokerPort,
                                   const std::vector<std::pair<std::string, std::string>>& plugins) {
    for (const auto& p : plugins)
        std::filesystem::copy_file(p.second, programs.file(p.first + ".kavex"),
                                   std::filesystem::copy_options::overwrite_existing);
    KavexHostImpl::Options options;
    options.settingsFolder = QString::fromStdString(settings.path());
    options.startMonitors = false;
    auto host = std::make_unique<Host>(options);
    std::string program = "KavexZuno";
    char* argv[] = {program.data(), nullptr};
    host->loadPluginLibraries(QString::fromStdString(programs.path()), 1, argv);
    for (const auto& p : plugins)
        if (KavexPlugin* plugin = host->getPlugin(QString::fromStdString(p.first))) plugin->msgbus_port = brokerPort;
    return host;
}

}  // namespace hosttest
