#pragma once
// Uploads the crash dumps that earlier runs of the host left in its Dumps
// folder, each with a short description of the computer, as a multipart form
// over verified HTTPS. Sent only with the user's consent (the analytics
// setting); a delivered dump and its description are deleted, a failed one
// stays for the next start. Runs on one worker thread; not shared.
#include <atomic>
#include <string>

struct CrashUploadOptions {
    // Where the dumps are read; empty: the host's own "Dumps" folder, taken by the
    // pass itself (tests point it elsewhere).
    std::string dumpsFolder;
    std::string serviceUrl;      // scheme and host of the collection service, e.g. "https://crash.example"
    std::string appIdentifier;   // 32 lowercase hex digits
    std::string packageId;       // the "Package: " line
    std::string version;         // the host's version text
    // Where the user agent of the description reads its "AppVersion" (the
    // version the last settings step stored); empty: the default folder.
    std::string settingsFolder;
    std::string caFile;          // empty: the system's CA store
    std::string systemRoot = "/";  // where the computer's description is read (tests point it elsewhere)
    // A stalled collector must not hold the pass (and the dumps behind it) for the
    // whole run: each upload is bounded. One try per dump and start.
    long timeoutSeconds = 60;
    // Set from another thread to end the pass: no further dump or retry is
    // started and a running transfer is aborted. Not owned; may be null.
    const std::atomic<bool>* cancel = nullptr;
};

// No QObject base: the form goes out through libcurl, not Qt's network access.
class CrashDumpUploader {
public:
    explicit CrashDumpUploader(CrashUploadOptions options);
    CrashDumpUploader(const CrashDumpUploader&) = delete;
    CrashDumpUploader& operator=(const CrashDumpUploader&) = delete;

    // One pass over "*.dmp" in name order, case ignored; returns how many were delivered.
    // Without consent nothing is read or sent.
    int uploadAll(bool userConsented);
    // Writes (and truncates) the description; mode 0600. False when it cannot be written.
    bool writeDescription(const std::string& path) const;
    // True when the service accepted the form (2xx).
    bool uploadDump(const std::string& descriptionPath, const std::string& dumpPath) const;

private:
    bool configuredForHttps() const;

    CrashUploadOptions m_options;
};

// The host's own dumps folder, "<appData>/Dumps" (the services write elsewhere).
std::string hostDumpsFolder();

// Creates the host's dumps folder when missing and installs the crash-dump
// writer there for the rest of the process. Once, at start, before Qt exists.
void installHostCrashHandler();

// Where and as what the host's dumps are sent: the installed configuration
// "com.kavex.crashreports.json" ($KAVEX_CRASH_REPORT_CONFIG, else beside the
// program, else in /etc/kavex; "serviceUrl", "appIdentifier", "packageId"),
// overridden member by member by the debug settings file
// "com.kavex.crashreport.json" (the same members and "caFile"), which testers use
// to point the upload at their own collector. Without an installed file nothing
// is sent.
CrashUploadOptions hostCrashUploadOptions(const std::string& version);
