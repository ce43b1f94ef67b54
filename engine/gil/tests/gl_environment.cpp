// Keeps Mesa's driver loaded for the life of a test process. Mesa unloads its
// software rasteriser when the last EGL display goes, and the leak checker
// then meets allocations whose stacks end in an unloaded module that no
// suppression can name. Pinning the driver (RTLD_NODELETE) keeps the module
// names, so the Mesa entries of the suppression file apply.
#include <dlfcn.h>
#include <link.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/gil/gil.h"

namespace {

int collectMesaModules(struct dl_phdr_info* info, size_t, void* data)
{
    auto* names = static_cast<std::vector<std::string>*>(data);
    const char* name = info->dlpi_name;
    if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium") || std::strstr(name, "libLLVM") ||
                 std::strstr(name, "libEGL_mesa") || std::strstr(name, "libglapi")))
        names->push_back(name);
    return 0;
}

class MesaPin : public ::testing::Environment {
public:
    void SetUp() override
    {
        gil_context* c = gil_opengl_create_shared_context(nullptr);
        if (!c)
            return;
        std::vector<std::string> names;
        dl_iterate_phdr(collectMesaModules, &names);
        for (const std::string& n : names)
            dlopen(n.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        gil_opengl_delete_context(c);
    }
};

const auto* const g_mesaPin = ::testing::AddGlobalTestEnvironment(new MesaPin);

} // namespace
