/*
 * Finds the version file on a camera card, reads it under a size limit and extracts camera type,
 * serial and firmware from its JSON. Reading from a card root goes through the case-insensitive
 * lookup and the bounded read, then hands the text to the parser, which can also be called
 * directly with text. Failures come back as distinct codes: no usable file, no firmware text, or
 * firmware text that cannot be split.
 */
#include "app-desktop/deviceservice/lib-win-cameras-ptp/version_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/json.h"
#include "sdk-core/platform/text_utils.h"

namespace KavexDevice {

namespace {

bool hasNonSpace(const std::string& text) { return text.find_first_not_of(' ') != std::string::npos; }

// The camera may leave a comma after the last member; only spaces and line
// feeds may stand between it and the closing brace.
void dropTrailingComma(std::string* text) {
    const size_t brace = text->rfind('}');
    if (brace == std::string::npos || brace < 1) return;
    size_t i = brace - 1;
    while (i > 0 && ((*text)[i] == ' ' || (*text)[i] == '\n')) --i;
    // Overwritten rather than erased, so {"a":"b",} becomes {"a":"b" } with its length unchanged.
    if ((*text)[i] == ',') (*text)[i] = ' ';
}

}  // namespace

std::string joinCardPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string findChildIgnoringCase(const std::string& folder, const std::string& name) {
    const std::string exact = joinCardPath(folder, name);
    struct stat st;
    // The exact spelling is tried first, which spares a directory scan. lstat also accepts a
    // symbolic link whose target is missing.
    if (lstat(exact.c_str(), &st) == 0) return exact;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return {};
    const std::string wanted = toLower(name);
    // Returns the spelling found on disk, which a case-sensitive file system needs for opening. If
    // several names differ only in case, the first one the directory yields wins.
    while (const dirent* e = readdir(dir.get()))
        if (toLower(e->d_name) == wanted) return joinCardPath(folder, e->d_name);
    return {};
}

std::string findCardVersionFile(const std::string& root) {
    const std::string misc = findChildIgnoringCase(root, "MISC");
    return misc.empty() ? std::string() : findChildIgnoringCase(misc, "version.txt");
}

int32_t readCardVersionFile(const std::string& root, CardVersionInfo* info) {
    const std::string path = findCardVersionFile(root);
    // O_NOFOLLOW makes the open fail when the file itself is a symbolic link, which then counts as
    // no version file.
    const int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return kCardNoVersionFile;
    struct stat st;
    std::string text;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kMaxVersionFileBytes;
    if (ok) {
        // Read to the end (at most one byte past the limit), not trusting the size alone.
        text.resize(kMaxVersionFileBytes + 1);
        size_t got = 0;
        // A read may return less than asked, so the loop runs until end of file or a full buffer.
        // A full buffer means the limit was passed, and the check after the loop rejects it.
        for (ssize_t n; got < text.size() && (n = read(fd, &text[got], text.size() - got)) != 0;) {
            if (n < 0) {
                ok = false;
                break;
            }
            got += static_cast<size_t>(n);
        }
        text.resize(got);
        ok = ok && got <= kMaxVersionFileBytes;
    }
    close(fd);
    if (!ok) return kCardNoVersionFile;
    return parseCardVersionText(std::move(text), info);
}

int32_t parseCardVersionText(std::string text, CardVersionInfo* info) {
    dropTrailingComma(&text);
    std::unique_ptr<KXMessageBus::JsonItem> doc = KXMessageBus::jsonParse(text);
    // Text that does not parse, a document that is not an object, a missing key and a non-string
    // value all yield an empty string. Broken JSON therefore ends as kCardNoFirmwareText, with the
    // type and serial emptied.
    auto member = [&](const char* key) {
        const KXMessageBus::JsonItem* item = doc && doc->isObject() ? doc->find(key) : nullptr;
        return item && item->isString() ? item->text() : std::string();
    };
    info->cameraType = member("camera type");
    info->cameraTypeUpper = info->cameraType;
    for (char& c : info->cameraTypeUpper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const std::string serial = member("camera serial number");
    // A serial that is empty or only spaces is replaced by the wifi mac, which may be empty too.
    info->serial = hasNonSpace(serial) ? serial : member("wifi mac");
    const std::string firmware = member("firmware version");
    if (!hasNonSpace(firmware)) {
        info->firmwareModel.clear();
        info->firmwareVersion.clear();
        return kCardNoFirmwareText;
    }
    if (!splitFirmwareText(firmware, &info->firmwareModel, &info->firmwareVersion)) {
        KX_LOG_ERROR("Incorrect firmware version string format.\n");
        return kCardBadFirmwareText;
    }
    return 0;
}

bool splitFirmwareText(const std::string& text, std::string* model, std::string* version) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '.')
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    if (parts.size() < 4) return false;
    *model = parts[0] + "." + parts[1];
    *version = parts[2];
    for (size_t i = 3; i < parts.size(); ++i) *version += "." + parts[i];
    return true;
}

}  // namespace KavexDevice
