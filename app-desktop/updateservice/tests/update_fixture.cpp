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
    kztest::TempDir dir;
    std::vector<std::string> argv = {"zip", "-q", "-j", dir.file("notes.zip")};
    for (const auto& f : files) {
        kztest::writeFile(dir.file(f.first), f.second);
        argv.push_back(dir.file(f.first));
    }
    if (kztest::runCommand(argv).exitCode != 0) return std::string();
    return kztest::readFile(dir.file("notes.zip"));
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
           origin + "\",\n  \"installer_public_key\": \"" + publicKeyBase64 +
           "\",\n  \"connect_timeout_seconds\": 5,\n  \"low_speed_time_seconds\": 5\n}\n";
}

}  // namespace updatetest
