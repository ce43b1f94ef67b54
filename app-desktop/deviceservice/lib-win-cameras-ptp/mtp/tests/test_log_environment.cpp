// Before any test runs, the process-wide MTP log is pointed at a folder of the
// test run's own, so no test writes into the user's logs folder.
#include <gtest/gtest.h>

#include "mtp_test_support.h"

namespace {

class MtpLogEnvironment : public ::testing::Environment {
public:
    void SetUp() override { mtptest::testLog(); }
};

::testing::Environment* const kMtpLogEnvironment = ::testing::AddGlobalTestEnvironment(new MtpLogEnvironment);

}  // namespace
