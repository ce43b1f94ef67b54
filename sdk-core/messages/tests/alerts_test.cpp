// Alert records: the six-value rule, ids as decimal text, style conversion,
// assignment that keeps an incomplete alert incomplete, and the counter.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "sdk-core/messages/alerts.h"
#include "testsupport/testsupport.h"

using namespace KXMessageBus;

namespace {

KXSerializableAlertData completeAlert() {
    KXSerializableAlertData a;
    a.setUpStyle2Alert("AAU001");
    return a;
}

TEST(Alerts, RecordNeedsAllSixValues) {
    KXMsgAlertNewRequest req;
    KXSerializableAlertData a = completeAlert();
    KXSerializableAlertData missing;
    missing.setIdText("1");
    missing.setAlertId("A");
    missing.setAlertStyleValue(2);
    missing.setGenerated(5);
    missing.setResponseRequired(false);
    req.setAlert(missing);
    EXPECT_EQ(req.serialize().find("\"alert\""), std::string::npos);
    missing.setResolved(true);
    req.setAlert(missing);
    EXPECT_NE(req.serialize().find("\"alert\":\t{\n\t\t\"id\":\t\"1\",\n\t\t\"alert_id\":\t\"A\",\n\t\t\"alert_style\":\t2,\n"
                                   "\t\t\"generated\":\t5,\n\t\t\"response_required\":\tfalse,\n\t\t\"resolved\":\ttrue\n\t}"),
              std::string::npos)
        << req.serialize();
}

TEST(Alerts, IdTravelsAsSignedDecimalText) {
    KXSerializableAlertData a;
    a.setId(UINT64_MAX);
    EXPECT_EQ(a.getIdText(), "-1");
    EXPECT_EQ(a.getId(), UINT64_MAX);
    a.setIdText("abc");
    EXPECT_EQ(a.getId(), 0u);
    a.setIdText("18446744073709551616");  // out of range
    EXPECT_EQ(a.getId(), 0u);
    a.setIdText("42");
    EXPECT_EQ(a.getId(), 42u);
    for (const char* text : {"12abc", "12 ", " 42", "\t42", "", "-"}) {
        a.setIdText(text);
        EXPECT_EQ(a.getId(), 0u) << text;
    }
}

TEST(Alerts, StyleConversions) {
    struct Case {
        int value, orDefault, strict;
    };
    const Case cases[] = {{0, 0, 0},  {1, 1, 1},   {2, 2, 2},       {3, 3, 3},     {4, 4, 4},  {5, 5, 5},
                          {6, 6, 6},  {7, 2, 998}, {999, 999, 999}, {998, 2, 998}, {-1, 2, 998}};
    for (const Case& c : cases) {
        EXPECT_EQ(toAlertStyleOrDefault(c.value), c.orDefault) << c.value;
        EXPECT_EQ(toAlertStyle(c.value), c.strict) << c.value;
    }
    EXPECT_STREQ(alertStyleName(3), "Progress_Start");
    EXPECT_STREQ(alertStyleName(7), "Standard");
}

TEST(Alerts, AssignmentNormalisesButKeepsIsSetFlags) {
    KXSerializableAlertData src = completeAlert();
    src.setAlertStyleValue(7);
    src.setIdText("abc");
    KXSerializableAlertData dst;
    dst = src;
    EXPECT_EQ(dst.getAlertStyleValue(), 2);
    EXPECT_EQ(dst.getIdText(), "0");
    EXPECT_TRUE(dst.isSet());

    KXSerializableAlertData styled;
    styled.setAlertStyleValue(999);
    KXSerializableAlertData copy;
    copy = styled;
    EXPECT_EQ(copy.getAlertStyleValue(), 999);
    // an incomplete source stays incomplete
    EXPECT_FALSE(copy.isSet());
    EXPECT_FALSE(copy.hasIdText());
    EXPECT_FALSE(copy.hasResolved());

    // the copy constructor copies unchanged
    KXSerializableAlertData same(src);
    EXPECT_EQ(same.getAlertStyleValue(), 7);
    EXPECT_EQ(same.getIdText(), "abc");
}

TEST(Alerts, ParametersKeepOrderAndRepeats) {
    KXSerializableAlertData a = completeAlert();
    a.setIntParameter("total_file_count", 12);
    a.setStringParameter("name", "x");
    a.setIntParameter("total_file_count", 13);
    KXMsgAlertNewDisplay msg;
    msg.setAlert(a);
    const std::string text = msg.serialize();
    EXPECT_NE(text.find("\"total_file_count\":\t\"12\",\n\t\t\t\"name\":\t\"x\",\n\t\t\t\"total_file_count\":\t\"13\""),
              std::string::npos)
        << text;
    KXMsgAlertNewDisplay back;
    ASSERT_TRUE(back.deserialize(text));
    EXPECT_EQ(back.getAlert().getAlertParameters().parameters().size(), 3u);

    // non-string members are skipped, reading never fails on them
    KXMsgAlertNewDisplay odd;
    ASSERT_TRUE(odd.deserialize("{\"alert\": {\"alert_parameters\": {\"a\": 1, \"b\": \"2\", \"c\": null}}}"));
    ASSERT_EQ(odd.getAlert().getAlertParameters().parameters().size(), 1u);
    EXPECT_EQ(odd.getAlert().getAlertParameters().getParameter("b"), "2");
}

TEST(Alerts, EmptyListsAreNotWrittenAndActionsNeedAReplyTopic) {
    KXSerializableAlertData a = completeAlert();
    a.setCta({});
    KXSerializableCallToAction ok, noTopic;
    ok.setMessage("Download Now");
    ok.setReplyTopic("kavex/update/command/downloadzmr");
    noTopic.setMessage("lost");
    KXMsgAlertNewRequest msg;
    msg.setAlert(a);
    EXPECT_EQ(msg.serialize().find("\"cta\""), std::string::npos);
    EXPECT_EQ(msg.serialize().find("alert_parameters"), std::string::npos);
    a.addCallToAction(ok);
    a.addCallToAction(noTopic);
    msg.setAlert(a);
    KXMsgAlertNewRequest back;
    ASSERT_TRUE(back.deserialize(msg.serialize()));
    auto cta = back.getAlert().getCta();
    ASSERT_EQ(cta.size(), 1u);
    EXPECT_EQ(cta[0].getReplyTopic(), "kavex/update/command/downloadzmr");
}

TEST(Alerts, SetUpOperationsAndConsecutiveIds) {
    KXSerializableAlertData start, next, update, done;
    uint64_t first = start.setUpStyle3Alert("P1");
    uint64_t second = next.setUpStyle2Alert("S1");
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(start.getAlertStyle(), 3);
    EXPECT_FALSE(start.getResolved());
    EXPECT_FALSE(start.getResponseRequired());
    EXPECT_GT(start.getGenerated(), 1600000000);

    update.setUpStyle4Alert("P1", first);
    done.setUpStyle5Alert("P1", first);
    EXPECT_EQ(update.getId(), first);
    EXPECT_EQ(done.getAlertStyle(), 5);
    EXPECT_TRUE(done.getResolved());

    KXSerializableCallToActionArray cta;
    KXSerializableCallToAction c;
    c.setReplyTopic("t");
    cta.append(c);
    KXSerializableAlertData important;
    important.setUpStyle1Alert("I1", cta);
    EXPECT_TRUE(important.getResponseRequired());
    EXPECT_EQ(important.getCta().size(), 1u);
    EXPECT_EQ(important.fieldCta().getKey(), "cta");
}

TEST(Alerts, JsonTextNestsTheRecordUnderItsKey) {
    KXSerializableAlertData a("stored");
    a.setIdText("9");
    EXPECT_EQ(a.toJSONText(), "{\n\t\"stored\":\t{\n\t\t\"id\":\t\"9\"\n\t}\n}");
}

TEST(Alerts, ChoiceOfActionRoundTripsTheFullId) {
    KXMsgAlertCTAWithAlertId choice;
    choice.setDefaultTopic("kavex/share/command/pause");
    choice.setAlertUUId(static_cast<int64_t>(UINT64_MAX));
    choice.setContext("{\"job\":\"7\"}");
    KXMsgAlertCTAWithAlertId back;
    ASSERT_TRUE(back.deserialize(choice.serialize()));
    EXPECT_EQ(static_cast<uint64_t>(back.getAlertUUId()), UINT64_MAX);
    EXPECT_EQ(choice.getDefaultTopic(), "kavex/share/command/pause");
    // Urgency is the page side's to give, not the class's.
    EXPECT_EQ(choice.serialize().find("\"priority\""), std::string::npos);
}

// Child role: the first alert id of a fresh process.
KZTEST_CHILD_ROLE(AlertFirstId) {
    const char* out = std::getenv("KZ_ALERT_ID_OUT");
    KXSerializableAlertData a;
    return out && kztest::writeFile(out, std::to_string(a.setUpStyle2Alert("S1"))) ? 0 : 1;
}

// Two processes started together (in the same second) count from different places.
TEST(Alerts, IdsOfTwoProcessesDiffer) {
    kztest::TempDir dir;
    int pids[2];
    for (int i = 0; i < 2; ++i)
        pids[i] = kztest::spawnChildRole("AlertFirstId", {"KZ_ALERT_ID_OUT=" + dir.file(std::to_string(i))});
    for (int pid : pids) {
        ASSERT_GT(pid, 0);
        const int status = kztest::waitChild(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string a = kztest::readFile(dir.file("0")), b = kztest::readFile(dir.file("1"));
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
}

}  // namespace
