/*
 * Turns the font name or path stored in a title into a font file on this system, using fontconfig
 * for Windows font files and family names. resolveTitleFontFile takes the lock, looks in the cache
 * and otherwise calls resolveUnlocked, which tries the known Windows files, then bare names, then
 * paths inside the allowed folders, and ends at the default font. addTitleFontFolder widens the
 * allowed folders and empties the cache under the same lock.
 */
#include "engine/entries/title_fonts.h"

#include <fontconfig/fontconfig.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/gcore/thread.h"

namespace {

// The three Windows font files that stored styles and the table name, and
// the fontconfig pattern that stands for each here.
struct WindowsFont {
    const char* file;
    int weight;
};
const WindowsFont kWindowsFonts[] = {
    {"arial.ttf", FC_WEIGHT_REGULAR},
    {"arialbd.ttf", FC_WEIGHT_BOLD},
    {"ariblk.ttf", FC_WEIGHT_BLACK},
};

// The lock guards both containers. resolved maps a stored name to its result, which may be an
// empty string when fontconfig found nothing.
struct FontResolver {
    gcore::Mutex lock;
    std::map<std::string, std::string> resolved;
    std::vector<std::string> extraFolders;
};

// Allocated once and never deleted, so it outlives static destructors that might still resolve a
// font at exit.
FontResolver& fontResolver() {
    static FontResolver* resolver = new FontResolver;
    return *resolver;
}

// Gives the absolute path with symbolic links and ".." resolved, or an empty string if the path
// does not exist.
std::string realPathOf(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// Only ASCII letters change, so the result does not depend on the locale and UTF-8 bytes stay as
// they are.
std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The file fontconfig picks for a family (and weight, when not negative).
std::string matchFontFile(const std::string& family, int weight) {
    if (!FcInit()) return {};
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return {};
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    if (weight >= 0) FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    // FcFontMatch expects both substitutions first: they add the configured aliases and fill in
    // the properties left unset. It then returns the closest font, which can belong to another
    // family than the one asked for.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string file;
    FcChar8* path = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
        file = reinterpret_cast<const char*>(path);
    // path points into match, so the string above had to be copied before this.
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return file;
}

std::vector<std::string> allowedFontRoots(const FontResolver& r) {
    std::vector<std::string> roots;
    if (FcInit()) {
        if (FcStrList* dirs = FcConfigGetFontDirs(nullptr)) {
            while (FcChar8* dir = FcStrListNext(dirs)) roots.push_back(reinterpret_cast<const char*>(dir));
            FcStrListDone(dirs);
        }
    }
    const std::string program = realPathOf("/proc/self/exe");
    const size_t slash = program.rfind('/');
    if (slash != std::string::npos) roots.push_back(program.substr(0, slash) + "/fonts");
    roots.insert(roots.end(), r.extraFolders.begin(), r.extraFolders.end());
    // Roots are resolved like the candidate file, so the two compare as real paths. A folder that
    // does not exist becomes an empty string, which isAllowedFontFile skips.
    for (std::string& root : roots) root = realPathOf(root);
    return roots;
}

bool isAllowedFontFile(const FontResolver& r, const std::string& path) {
    const std::string real = realPathOf(path);
    struct stat st;
    if (real.empty() || ::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The slash is part of the comparison: root /a/fonts admits /a/fonts/x.ttf but not
    // /a/fonts-old/x.ttf.
    for (const std::string& root : allowedFontRoots(r))
        if (!root.empty() && real.compare(0, root.size() + 1, root + "/") == 0) return true;
    return false;
}

// Only the last path component counts, after either kind of slash and in any ASCII case, so
// "D:\Fonts\ARIALBD.TTF" finds the bold entry.
const WindowsFont* windowsFontOf(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    const std::string name = lowerCase(separator == std::string::npos ? path : path.substr(separator + 1));
    for (const WindowsFont& f : kWindowsFonts)
        if (name == f.file) return &f;
    return nullptr;
}

// The caller must hold the resolver's lock, which is why the recursion below calls this function
// and not resolveTitleFontFile.
std::string resolveUnlocked(FontResolver& r, const std::string& stored) {
    if (const WindowsFont* f = windowsFontOf(stored)) return matchFontFile("Arial", f->weight);
    // A bare name is a family here (fontconfig stands for the font folder),
    // so it opens that family's font rather than failing as a missing file.
    const bool bareName = !stored.empty() && stored.find_first_of("/\\") == std::string::npos;
    if (bareName) {
        std::string path;
        // "Arial-Black" becomes the path of ariblk.ttf, which the second call recognises as a
        // Windows font. Both table paths end in such a file, so the recursion goes one level deep.
        if (lookupTitleFontFile(stored, &path)) return resolveUnlocked(r, path);
        return matchFontFile(stored, -1);
    }
    if (isAllowedFontFile(r, stored)) return realPathOf(stored);
    // Stored documents carry other systems' font paths: a refused or missing
    // one would leave the title undrawn, so it is drawn in the default font
    // and the warning names the path.
    KX_LOG_WARNING("Title font '%s' is not a font file this program may open; using the default font\n",
                   stored.c_str());
    return matchFontFile("Arial", FC_WEIGHT_REGULAR);
}

}  // namespace

// Built on first call, so it is ready when the table at namespace scope is initialised.
const std::string& titleFontFolder() {
    static const std::string folder = "C:/Windows/Fonts/";
    return folder;
}

std::string trDefaultTitleFontFile() { return titleFontFolder() + "arial.ttf"; }

std::map<std::string, std::string> initTitleFontFileTable() {
    return {{"Arial-Black", titleFontFolder() + "ariblk.ttf"}, {"Arial-BoldMT", titleFontFolder() + "arialbd.ttf"}};
}

const std::map<std::string, std::string> TitleFontFileTable = initTitleFontFileTable();

bool lookupTitleFontFile(const std::string& name, std::string* path) {
    auto it = TitleFontFileTable.find(name);
    if (it == TitleFontFileTable.end()) return false;
    if (path) *path = it->second;
    return true;
}

std::string resolveTitleFontFile(const std::string& stored) {
    FontResolver& r = fontResolver();
    gcore::AutoLock hold(r.lock);
    auto it = r.resolved.find(stored);
    if (it != r.resolved.end()) return it->second;
    std::string file = resolveUnlocked(r, stored);
    // Failures and fallbacks are cached too, so the warning for a refused path is not repeated
    // until the cache is emptied.
    r.resolved.emplace(stored, file);
    return file;
}

void addTitleFontFolder(const std::string& folder) {
    FontResolver& r = fontResolver();
    gcore::AutoLock hold(r.lock);
    r.extraFolders.push_back(folder);
    // A path refused before may be allowed now.
    r.resolved.clear();
}
