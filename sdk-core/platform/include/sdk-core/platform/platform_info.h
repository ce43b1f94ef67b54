#pragma once
// What the computer says about itself, read from the Linux files that describe
// it: os-release, DMI (/sys/class/dmi/id), /proc/cpuinfo, and the PCI devices
// in sysfs named through pciutils' database (pci.ids). Every reader takes the
// root folder those files are found under ("/" normally; tests hand in a fake
// tree) and answers with cleaned text (cleanSystemText), empty when the
// computer does not say. Nothing is cached; all functions are thread-safe.
#include <cstdint>
#include <string>

struct PlatformInfo {
    std::string osName;          // os-release NAME, e.g. "Debian GNU/Linux"
    std::string osVersion;       // os-release VERSION_ID, e.g. "12"
    std::string osPrettyName;    // os-release PRETTY_NAME, e.g. "Debian GNU/Linux 12 (bookworm)"
    std::string vendor;          // DMI sys_vendor
    std::string product;         // DMI product_name
    std::string processor;       // CPU brand string
    std::string displayAdapter;  // readDisplayAdapter
};

// Everything above. The display adapter costs a scan of pci.ids; callers that
// do not need it use the single readers.
PlatformInfo readPlatformInfo(const std::string& root = "/");

// A value of os-release (etc/os-release, else usr/lib/os-release), quotes removed.
std::string readOsReleaseValue(const std::string& key, const std::string& root = "/");
// A file of sys/class/dmi/id, e.g. "sys_vendor", "product_name"; a name that is
// not one plain path component reads as empty.
std::string readDmiValue(const std::string& name, const std::string& root = "/");
// With root "/" on x86 the brand string of the CPU itself; otherwise the first
// "model name" of proc/cpuinfo.
std::string readProcessorBrand(const std::string& root = "/");

// Name of the display adapter: among the PCI display controllers (class 0x03)
// of sys/bus/pci/devices the one the firmware booted with (boot_vga 1), else
// the first by address, named through usr/share/misc/pci.ids (or
// usr/share/hwdata/pci.ids). Empty when there is no display controller.
std::string readDisplayAdapter(const std::string& root = "/");
// "<vendor> <device>" from a pci.ids file; "<vendor> device 5678" when only the
// vendor is listed; "PCI 1234:5678" when the vendor is not, or the file cannot
// be read. Reads no further than the vendor's entry.
std::string pciIdsName(const std::string& pciIdsPath, uint16_t vendor, uint16_t device);

// Valid UTF-8 with control characters and non-characters removed, runs of
// blanks collapsed to one space and surrounding blanks trimmed.
std::string cleanSystemText(const std::string& raw);
