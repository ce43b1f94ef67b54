// Runs the libFuzzer target of the users, music, OAuth2, rules, locations and
// account readers for a bounded time over answers of the cloud's shapes; the
// target aborts on any sanitizer finding.
#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

#ifdef CLOUDSDK_READERS_FUZZER
TEST(CloudReadersFuzz, AnswersRunClean) {
    kztest::TempDir dir;
    const char* answers[] = {
        R"({"access_token":"a","refresh_token":"r","expires_in":3600,"token_type":"Bearer","resource_owner_id":"u1"})",
        R"({"id":"u1","email":"a@b.c","first_name":"A","last_name":"B","country":"DE","errors":[{"code":1,"field":"x"}]})",
        R"({"templates":[{"id":1,"title":"t","package_url":"https://h/p.zip","durations":[15]}],"version":"2"})",
        R"({"country_code":"DE","region":"BE","city":"Berlin","latitude":52.5,"longitude":13.4})",
        R"({"rules":{"a":[1,2,{"b":null}]},"_errors":[{"status":401,"message":"no"}]})",
    };
    std::vector<std::string> seeds;
    for (const char* a : answers) {
        seeds.push_back(dir.file("answer" + std::to_string(seeds.size())));
        kztest::writeFile(seeds.back(), a);
    }
    const kztest::CommandResult r = kztest::runFuzzerBriefly(CLOUDSDK_READERS_FUZZER, seeds, 10);
    EXPECT_EQ(0, r.exitCode) << r.output;
}
#endif
