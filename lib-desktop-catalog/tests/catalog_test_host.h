#pragma once
// The host's window with the media library plug-in loaded from a program
// folder of its own, its bus on the given broker; no services are started.
#include <filesystem>
#include <memory>
#include <string>

#include "app-desktop/host/kavex_host_impl.h"
#include "testsupport/testsupport.h"

namespace catalogtest {

inline std::unique_ptr<KavexHostImpl> makeCatalogHost(const kztest::TempDir& programs, const kztest::TempDir& settings,
                                                      int brokerPort) {
    std::filesystem::copy_file(CATALOG_PLUGIN, programs.file("KavexCatalogPlugin.kavex"),
                               std::filesystem::copy_options::overwrite_existing);
    KavexHostImpl::Options options;
    options.settingsFolder = QString::fromStdString(settings.path());
    options.startMonitors = false;
    auto host = std::make_unique<KavexHostImpl>(options);
    std::string program = "KavexZuno";
    char* argv[] = {program.data(), nullptr};
    host->loadPluginLibraries(QString::fromStdString(programs.path()), 1, argv);
    if (KavexPlugin* plugin = host->getPlugin("KavexCatalogPlugin")) plugin->msgbus_port = brokerPort;
    return host;
}

}  // namespace catalogtest
