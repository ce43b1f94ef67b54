#include "update_fixture.h"

#include "sdk-core/platform/base64.h"

namespace updatetest {

Publisher::Publisher() {
    const std::string key = m_dir.file("key.pem"), der = m_dir.file("pub.der");
    if (kztest::runCommand({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key}).exitCode != 0) return;
    if (kztest::runCommand({"openssl", "pkey", "-in", key, "-pubout", "-outform", "DER", "-out", der}).exitCode != 0)
        return;
    const std::string spki = kztest::readFile(der);
    if (spki.size() < 32) return;
    m_publicKeyBase64 = base64Encode(spki.substr(spki.size() - 32));
}

std::string Publisher::sign(const std::string& bytes) const {
    const std::string in = m_dir.file("in"), out = m_dir.file("sig");
    kztest::writeFile(in, bytes);
    if (kztest::runCommand({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", m_dir.file("key.pem"), "-in", in,
                            "-out", out})
            .exitCode != 0)
        return std::string();
    return kztest::readFile(out);
}

std::string fakeInstaller(const std::string& marker, size_t minBytes) {
    std::string script = "#!/bin/sh\necho installed > '" + marker + "'\n";
    while (script.size() < minBytes) script += "# padding of the fake installer, never read\n";
    return script;
}

std::string makeZip(const std::map<std::string, std::string>& files) {
    return makeRawZip(std::vector<std::pair<std::string, std::string>>(files.begin(), files.end()));
}

std::string makeRawZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    static const char* const kScript =
        "import stat, sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for name, data in zip(sys.argv[2::2], sys.argv[3::2]):\n"
        "        if data.startswith('->'):\n"
        "            info = zipfile.ZipInfo(name)\n"
        "            info.create_system = 3\n"
        "            info.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
        "            z.writestr(info, data[2:])\n"
        "        else:\n"
        "            z.writestr(name, data)\n";
    kztest::TempDir dir;
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kScript, dir.file("out.zip")};
    for (const auto& e : entries) {
        argv.push_back(e.first);
        argv.push_back(e.second);
    }
    if (kztest::runCommand(argv).exitCode != 0) return std::string();
    return kztest::readFile(dir.file("out.zip"));
}

std::string sha1sumOf(const std::string& bytes) {
    kztest::TempDir dir;
    kztest::writeFile(dir.file("data"), bytes);
    const kztest::CommandResult r = kztest::runCommand({"sha1sum", dir.file("data")});
    return r.exitCode == 0 ? r.output.substr(0, 40) : std::string();
}

std::string catalogJson(const std::vector<CatalogCamera>& cameras) {
    std::string out = "{\"cameras\": [";
    for (size_t i = 0; i < cameras.size(); ++i) {
        const CatalogCamera& c = cameras[i];
        std::string languages;
        for (const std::string& l : c.languages) languages += (languages.empty() ? "\"" : ", \"") + l + "\"";
        out += std::string(i ? ", " : "") + "{\"model\": \"Camera " + c.modelString + "\", \"has_update\": true, " +
               "\"model_string\": \"" + c.modelString + "\", \"name\": \"Camera\", \"version\": \"" + c.version +
               "\", \"release_date\": \"2024-05-01\", \"url\": \"" + c.url + "\", \"sha1\": \"" + c.sha1 +
               "\", \"install_footprint\": \"12.5MB\", \"release_html\": \"<p>notes " + c.modelString +
               "</p>\", \"languages\": [" + languages + "], \"license_html\": \"<p>license</p>\", " +
               "\"criticalUpdate\": " + (c.critical ? "true" : "false") + "}";
    }
    return out + "]}";
}

KXMessageBus::DeviceService::KXDeviceInfo connectedDevice(const std::string& id, const std::string& type,
                                                          const std::vector<std::string>& versions) {
    KXMessageBus::DeviceService::KXDeviceInfo d;
    d.setDeviceId(id);
    d.setIsNew(false);
    d.setDeviceIsPTP(type == "camera");
    d.setType(type);
    d.setFriendlyName("Camera " + id);
    d.setCameraTypeName("Action camera");
    d.setAutoOffload(false);
    d.setAutoDelete(false);
    d.setPreviousDeviceState("Discovering");
    d.setDeviceState("Ready");
    d.setHasFirmwareInfo(false);
    for (const std::string& v : versions) d.addCameraVersionString(v);
    return d;
}

std::string installerName(const std::string& version) { return "Kavex_Zuno-LinuxInstaller-" + version + ".run"; }
std::string releaseNotesName(const std::string& version) {
    return "Kavex_Zuno-LinuxInstaller-" + version + "-ReleaseNotes.zip";
}
std::string pageName(const std::string& version, const std::string& language) {
    return "Kavex_Zuno-LinuxInstaller-" + version + "-" + language + "-ReleaseNotes.html";
}

void serveRelease(kztest::HttpsFake& fake, const Release& release) {
    fake.route("GET", kVersionPath, kztest::HttpsFakeAnswer(200, release.version + "\n"));
    fake.route("GET", "/PC/" + installerName(release.version), kztest::HttpsFakeAnswer(200, release.installer));
    if (!release.signature.empty())
        fake.route("GET", "/PC/" + installerName(release.version) + ".sig",
                   kztest::HttpsFakeAnswer(200, release.signature));
    if (!release.pages.empty()) {
        std::map<std::string, std::string> files;
        for (const auto& p : release.pages) files[pageName(release.version, p.first)] = p.second;
        fake.route("GET", "/PC/" + releaseNotesName(release.version), kztest::HttpsFakeAnswer(200, makeZip(files)));
    }
}

std::string configText(const kztest::HttpsFake& fake, const std::string& publicKeyBase64) {
    const std::string origin = fake.url("");
    return "{\n  \"download_host\": \"" + origin + "\",\n  \"api_host\": \"" + origin + "\",\n  \"features_host\": \"" +
           origin + "\",\n  \"firmware_host\": \"" + origin + "\",\n  \"update_page_a\": \"" + origin +
           "/pageA\",\n  \"update_page_b\": \"" + origin + "/pageB\",\n  \"update_page_c\": \"" + origin +
           "/pageC\",\n  \"installer_public_key\": \"" + publicKeyBase64 +
           "\",\n  \"connect_timeout_seconds\": 5,\n  \"low_speed_time_seconds\": 5\n}\n";
}

}  // namespace updatetest
