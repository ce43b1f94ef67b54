/*
 * Describes the machine (system name, vendor, product, processor, display adapter) from small text
 * files the kernel and the distribution provide. File paths are built by underRoot from the
 * caller's root, so a directory tree laid out like a system can be read in place of the running
 * one. Texts go through a size-limited read, a small parser and then cleanSystemText, which leaves
 * one tidy line of valid UTF-8. Nothing is reported as an error: a missing source leaves its value
 * empty, and pciIdsName falls back to the bare numbers.
 */
#include "sdk-core/platform/platform_info.h"
#include "sdk-core/platform/text_utils.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

// Far more than the descriptions in question; a runaway file is cut, not read whole.
constexpr size_t kMaxSystemText = 16 * 1024;
// pci.ids is about 1.4 MB; this bounds the scan of a damaged or foreign file.
constexpr size_t kMaxPciIdsBytes = 16 * 1024 * 1024;
// Relative on purpose, since underRoot puts the root in front. The first readable one wins.
constexpr const char* kPciIdsFiles[] = {"usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids"};

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

// The "e" opens the file close-on-exec, so child programs do not inherit it. unique_ptr skips its
// deleter for a null pointer, so a failed open needs no special care.
FilePtr openFile(const std::string& path) { return FilePtr(std::fopen(path.c_str(), "re"), &std::fclose); }

// An empty root means "/". With root "/tmp/x" and "etc/os-release" the result is
// "/tmp/x/etc/os-release"; relative must not begin with a slash.
std::string underRoot(const std::string& root, const std::string& relative) {
    std::string base = root.empty() ? "/" : root;
    if (base.back() != '/') base += '/';
    return base + relative;
}

// False means only that the file could not be opened, and text is then left as it was. An empty
// file gives true and empty text, a difference readOsReleaseValue relies on.
bool readText(const std::string& path, size_t limit, std::string* text) {
    FilePtr f = openFile(path);
    if (!f) return false;
    // The buffer is sized to the limit and then shrunk to what was read, because files under /proc
    // and /sys do not report a usable size.
    text->resize(limit);
    text->resize(std::fread(&(*text)[0], 1, limit, f.get()));
    return true;
}

// For callers to whom an absent file and an empty one mean the same.
std::string readText(const std::string& path, size_t limit = kMaxSystemText) {
    std::string text;
    readText(path, limit, &text);
    return text;
}

// The name is appended to a folder path: a slash or ".." would lead out of that folder, and a NUL
// would cut the path short at c_str().
bool isPlainComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}


// The mask ignores the lowest bit, so the last two code points of each plane match: 0x1FFFE and
// 0x1FFFF both give 0xFFFE.
bool isNonCharacter(uint32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

// Unicode's blanks (space separators, NEL, line and paragraph separators).
bool isBlank(uint32_t c) {
    return c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The rest of the line after "key=" at a line start, with shell quoting removed.
std::string osReleaseValueIn(const std::string& text, const std::string& key) {
    // The "=" keeps VERSION from matching a VERSION_ID line, and comparing only at line starts
    // keeps NAME from matching PRETTY_NAME. The first matching line wins.
    const std::string prefix = key + "=";
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, prefix.size(), prefix) == 0) {
            std::string value = text.substr(start + prefix.size(), end - start - prefix.size());
            while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
                value.pop_back();
            // Two characters at least, so that a lone quote is not taken for both the opening and
            // the closing one.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
                const char quote = value.front();
                std::string inner;
                // Runs between the two quotes; the bound on the escape keeps it from consuming the
                // closing quote. "a\"b" in double quotes yields a"b, while single quotes leave the
                // backslash in place.
                for (size_t i = 1; i + 1 < value.size(); ++i) {
                    // Inside double quotes a backslash escapes the shell's special characters.
                    if (quote == '"' && value[i] == '\\' && i + 2 < value.size() &&
                        std::strchr("\"\\$`", value[i + 1]))
                        ++i;
                    inner += value[i];
                }
                value = inner;
            }
            return value;
        }
        start = end + 1;
    }
    return std::string();
}

// Takes the first processor's entry. The value still has the blank that follows the colon;
// cleanSystemText removes it.
std::string cpuinfoModelName(const std::string& info) {
    static const std::string kKey = "model name";
    for (size_t start = 0; start < info.size();) {
        size_t end = info.find('\n', start);
        if (end == std::string::npos) end = info.size();
        if (info.compare(start, kKey.size(), kKey) == 0) {
            size_t colon = info.find(':', start);
            // The search for the colon runs through the whole text, so a hit beyond this line's
            // end belongs to another entry.
            if (colon != std::string::npos && colon < end) return info.substr(colon + 1, end - colon - 1);
        }
        start = end + 1;
    }
    return std::string();
}

// A sysfs number such as "0x8086\n" or "0x030000\n".
bool readSysfsHex(const std::string& path, uint32_t largest, uint32_t* value) {
    std::string text = readText(path, 32);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // At least one digit has to follow the "0x".
    if (text.size() < 3 || text.compare(0, 2, "0x") != 0) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str() + 2, &end, 16);
    // Leftover characters or a value above largest refuse the whole text, so the cast below cannot
    // lose bits.
    if (*end != '\0' || v > largest) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// "1234  Name" (a vendor line, or a device line without its tab).
bool parseIdLine(const char* line, uint32_t* id, std::string* name) {
    // Stops at the first character that is no hex digit, the terminating NUL included, so a short
    // line is never read past its end.
    for (int i = 0; i < 4; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(line[i]))) return false;
    // One blank is checked here; the second one falls to cleanSystemText, which drops leading
    // blanks.
    if (line[4] != ' ') return false;
    *id = static_cast<uint32_t>(std::strtoul(std::string(line, 4).c_str(), nullptr, 16));
    *name = cleanSystemText(line + 5);
    return !name->empty();
}

// Reads one line into buf; false at the end of the file or of the byte budget.
// A line too long for buf is skipped whole and handed back empty.
bool readIdsLine(FILE* f, char* buf, size_t size, size_t* budget) {
    bool overlong = false;
    for (;;) {
        if (!std::fgets(buf, static_cast<int>(size), f)) {
            // When the file ends inside an overlong line, that line is still handed back, empty;
            // the next call returns false.
            if (!overlong) return false;
            break;
        }
        // Every read costs at least one, so a file of NUL bytes cannot read on for ever.
        const size_t length = std::strlen(buf);
        const size_t cost = std::max<size_t>(length, 1);
        // Compared before subtracting, as the unsigned budget would otherwise wrap round to a huge
        // value.
        if (cost > *budget) return false;
        *budget -= cost;
        // A full buffer without a newline means the line goes on: with 512 bytes, that is a length
        // of 511. A shorter piece without one is the file's last line.
        if ((length > 0 && buf[length - 1] == '\n') || length + 1 < size) break;
        overlong = true;
    }
    if (overlong) buf[0] = '\0';
    return true;
}

std::string hex4(uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value & 0xFFFF));
    return text;
}

}  // namespace

// Ill-formed bytes, control characters and noncharacters are dropped, and a run of blanks becomes
// one space: "  Foo   Bar \n" gives "Foo Bar". Tabs and newlines are control characters here and
// leave no space behind.
std::string cleanSystemText(const std::string& raw) {
    std::string out;
    bool blankPending = false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
    for (size_t i = 0; i < raw.size();) {
        uint32_t c = 0;
        size_t length = decodeUtf8Sequence(bytes + i, raw.size() - i, &c);
        if (length == 0) {
            // Only one byte is skipped, so a good character right after a bad byte is still found.
            ++i;
            continue;
        }
        const size_t at = i;
        i += length;
        if (c < 0x20 || c == 0x7F || isNonCharacter(c)) continue;
        if (isBlank(c)) {
            // The space is written only when another character follows, and is not noted while out
            // is empty; so none appears at either end.
            blankPending = !out.empty();
            continue;
        }
        if (blankPending) out += ' ';
        blankPending = false;
        out.append(raw, at, length);
    }
    return out;
}

std::string readOsReleaseValue(const std::string& key, const std::string& root) {
    // The os-release rule: the second file counts only when the first is absent.
    std::string text;
    // An existing first file that lacks the key does not lead to the second one.
    if (!readText(underRoot(root, "etc/os-release"), kMaxSystemText, &text))
        readText(underRoot(root, "usr/lib/os-release"), kMaxSystemText, &text);
    return cleanSystemText(osReleaseValueIn(text, key));
}

std::string readDmiValue(const std::string& name, const std::string& root) {
    if (!isPlainComponent(name)) return std::string();
    return cleanSystemText(readText(underRoot(root, "sys/class/dmi/id/" + name)));
}

std::string readProcessorBrand(const std::string& root) {
    // The kernel's name first: it is what lscpu and the system show, and a
    // hypervisor may give user space another CPUID brand than it gives the kernel.
    std::string brand = cleanSystemText(cpuinfoModelName(readText(underRoot(root, "proc/cpuinfo"))));
#if defined(__x86_64__) || defined(__i386__)
    // CPUID describes the processor this code runs on, which says nothing about a tree under
    // another root.
    if (brand.empty() && (root == "/" || root.empty())) {
        unsigned int regs[12] = {};
        // The brand text occupies three extended leaves, 0x80000002 to 0x80000004, so the highest
        // one must be supported.
        if (__get_cpuid_max(0x80000000, nullptr) >= 0x80000004) {
            for (unsigned i = 0; i < 3; ++i)
                __get_cpuid(0x80000002 + i, &regs[i * 4], &regs[i * 4 + 1], &regs[i * 4 + 2], &regs[i * 4 + 3]);
            // Three leaves of four 4-byte registers make 48 bytes; the 49th stays zero and ends
            // the text even when the brand fills them all.
            char text[49] = {};
            std::memcpy(text, regs, 48);
            brand = cleanSystemText(text);
        }
    }
#endif
    return brand;
}

// Returns vendor and device name when both are found, the vendor name with "device" and the hex
// number when only the vendor is, and "PCI vvvv:dddd" otherwise.
std::string pciIdsName(const std::string& pciIdsPath, uint16_t vendor, uint16_t device) {
    const std::string ids = "PCI " + hex4(vendor) + ":" + hex4(device);
    FilePtr f = openFile(pciIdsPath);
    if (!f) return ids;
    char line[512];
    size_t budget = kMaxPciIdsBytes;
    std::string vendorName;
    while (readIdsLine(f.get(), line, sizeof line, &budget)) {
        if (line[0] == '\0' || line[0] == '#' || line[0] == '\n' || line[0] == '\r') continue;
        uint32_t id = 0;
        std::string name;
        if (line[0] != '\t') {
            // A new vendor ends the one found; the class list ends the vendors.
            if (!vendorName.empty() || (line[0] == 'C' && line[1] == ' ')) break;
            // parseIdLine refuses empty names, so a non-empty vendorName is proof that the vendor
            // was found.
            if (parseIdLine(line, &id, &name) && id == vendor) vendorName = name;
            continue;
        }
        // Device lines count only below the wanted vendor; a second tab marks a subsystem entry of
        // a device.
        if (vendorName.empty() || line[1] == '\t') continue;
        if (parseIdLine(line + 1, &id, &name) && id == device) return vendorName + " " + name;
    }
    return vendorName.empty() ? ids : vendorName + " device " + hex4(device);
}

std::string readDisplayAdapter(const std::string& root) {
    const std::string folder = underRoot(root, "sys/bus/pci/devices");
    std::vector<std::string> addresses;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') addresses.emplace_back(e->d_name);
        closedir(dir);
    }
    // readdir promises no order. Sorting makes the choice among several adapters repeatable.
    std::sort(addresses.begin(), addresses.end());

    bool found = false, chosenBoots = false;
    uint32_t chosenVendor = 0, chosenDevice = 0;
    for (const auto& address : addresses) {
        const std::string device = folder + "/" + address + "/";
        uint32_t classCode = 0, vendorId = 0, deviceId = 0;
        // The class code has three bytes with the base class on top: 0x030000 and 0x030200 both
        // shift down to 0x03, display controller.
        if (!readSysfsHex(device + "class", 0xFFFFFF, &classCode) || (classCode >> 16) != 0x03) continue;
        if (!readSysfsHex(device + "vendor", 0xFFFF, &vendorId) || !readSysfsHex(device + "device", 0xFFFF, &deviceId))
            continue;
        // Only VGA-compatible devices have boot_vga; "1" marks the one the firmware used.
        const bool boots = cleanSystemText(readText(device + "boot_vga", 8)) == "1";
        // The first adapter stands until one used at boot turns up.
        if (!found || (boots && !chosenBoots)) {
            found = true;
            chosenBoots = boots;
            chosenVendor = vendorId;
            chosenDevice = deviceId;
        }
        if (boots) break;
    }
    if (!found) return std::string();

    // Stays in place when neither file is readable; pciIdsName then fails to open it and returns
    // the numbers.
    std::string database = underRoot(root, kPciIdsFiles[0]);
    for (const char* candidate : kPciIdsFiles) {
        if (access(underRoot(root, candidate).c_str(), R_OK) == 0) {
            database = underRoot(root, candidate);
            break;
        }
    }
    return pciIdsName(database, static_cast<uint16_t>(chosenVendor), static_cast<uint16_t>(chosenDevice));
}

PlatformInfo readPlatformInfo(const std::string& root) {
    PlatformInfo info;
    info.osName = readOsReleaseValue("NAME", root);
    info.osVersion = readOsReleaseValue("VERSION_ID", root);
    info.osPrettyName = readOsReleaseValue("PRETTY_NAME", root);
    info.vendor = readDmiValue("sys_vendor", root);
    info.product = readDmiValue("product_name", root);
    info.processor = readProcessorBrand(root);
    info.displayAdapter = readDisplayAdapter(root);
    return info;
}
