/*
 * Checks isAllowedReplyTopic() against a table of topics. The accepted ones continue after
 * kavex/update/command/, even over several levels; the refused ones include quit, an empty level
 * or tail, wildcards and a foreign first level.
 */
#include <gtest/gtest.h>

#include "plugin/proxies/alert_proxy.h"

TEST(AlertTopics, AllowedReplyTopics) {
    struct Row {
        const char* topic;
        bool ok;
    } rows[] = {{"kavex/update/command/install", true}, {"kavex/update/command/a/b", true},
                {"kavex/update/command/quit", false},   {"kavex/zmr/command/appquit", false},
                {"kavex/update/status/x", false},       {"kavex/+/command/x", false},
                {"kavex/update/command/#", false},      {"kavex//command/x", false},
                {"kavex/update/command/", false},       {"other/update/command/x", false}};
    for (const Row& r : rows)
        EXPECT_EQ(r.ok, AlertServiceMsgBusProxy::isAllowedReplyTopic(r.topic)) << r.topic;
}
