/*
 * Lists the folders or files directly inside a folder, without going into subfolders. Both methods
 * share one walk and differ in their filter and in how errors are passed on.
 */
#include "telemetry/data/directory.h"

#include "engine_detail.h"
#include "fs_detail.h"

namespace Kinetrax {

namespace {

namespace bfs = boost::filesystem;

// The folder's entries that pass the test, as the walk yields them; a path
// that is not a folder gives none.
template <typename Keep>
std::vector<std::string> listFolder(const std::string& folder, Keep keep) {
    std::vector<std::string> out;
    const bfs::path dir(folder);
    if (!bfs::exists(dir) || !bfs::is_directory(dir))
        return out;
    // The order is that of the file system, so callers that need a sorted list must sort it.
    for (bfs::directory_iterator it(dir), end; it != end; ++it)
        if (keep(*it))
            out.push_back(it->path().string());
    return out;
}

}  // namespace

std::vector<std::string> Directory::GetDirectories(const std::string& folder) {
    return detail::RethrowPlain("Kinetrax::Directory::GetDirectories", __LINE__, [&] {
        return listFolder(folder, [](const bfs::directory_entry& e) { return bfs::is_directory(e.status()); });
    });
}

// The extension includes the dot and is compared exactly: ".xml" matches "a.xml" but not "a.XML".
// An empty one lets every regular file through.
std::vector<std::string> Directory::GetFiles(const std::string& folder, const std::string& extension) {
    return detail::RethrowLogged("Kinetrax::Directory::GetFiles", __LINE__, [&] {
        return listFolder(folder, [&](const bfs::directory_entry& e) {
            return bfs::is_regular_file(e.status()) &&
                   (extension.empty() || e.path().extension().string() == extension);
        });
    });
}

}  // namespace Kinetrax
