#pragma once
// The loopback HTTPS fake whose throw-away CA the pop-ups' browser engine trusts.
// The engine reads the user's certificate database (in the test program's
// temporary home) once per process, so one server's CA goes in before the first
// page, and every pop-up test of the program shares that server.
#include <cstdlib>
#include <string>

#include "testsupport/https_fake.h"
#include "testsupport/testsupport.h"

namespace hosttest {

struct TrustedHttpsFake {
    kztest::HttpsFake server;
    bool caAdded = false;  // certutil put the CA into the database
};

inline TrustedHttpsFake& trustedHttpsFake() {
    static TrustedHttpsFake fake;
    static const bool once = [] {
        const std::string db = std::string(std::getenv("HOME")) + "/.pki/nssdb";
        kztest::runCommand({"mkdir", "-p", db});
        if (!kztest::haveProgram("certutil") || !fake.server.running()) return false;
        kztest::runCommand({"certutil", "-d", "sql:" + db, "-N", "--empty-password"});
        fake.caAdded = kztest::runCommand({"certutil", "-d", "sql:" + db, "-A", "-t", "C,,", "-n", "kz-test-ca", "-i",
                                           fake.server.caFile()})
                           .exitCode == 0;
        return fake.caAdded;
    }();
    (void)once;
    return fake;
}

}  // namespace hosttest
