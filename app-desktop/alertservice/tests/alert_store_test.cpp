#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app-desktop/alertservice/alert_store.h"
#include "testsupport/testsupport.h"

using KXMessageBus::KXSerializableAlertData;

namespace {

struct Recorder : KXAlertServiceCallback {
    void AlertsListed(const std::vector<KXSerializableAlertData>& alerts) override { lists.push_back(alerts.size()); }
    void DisplayAlert(const KXSerializableAlertData& alert) override {
        displays.push_back(std::to_string(alert.getId()) + ":" + std::to_string(alert.getAlertStyleValue()));
    }
    std::vector<size_t> lists;
    std::vector<std::string> displays;
};

KXSerializableAlertData storeAlert(uint64_t id, int style) {
    KXSerializableAlertData a;
    a.setId(id);
    a.setAlertId("A");
    a.setAlertStyleValue(style);
    a.setGenerated(1);
    a.setResponseRequired(false);
    a.setResolved(false);
    return a;
}

}  // namespace

// Without its database the store keeps working in memory: alerts are listed
// and displayed; a handled alert whose row cannot be updated stays, resolved.
TEST(AlertStore, WorksInMemoryWhenTheDatabaseCannotOpen) {
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("Databases"), "not a folder"));
    Recorder recorder;
    KXAlertService store(&recorder, dir.file("Databases"));

    KXSerializableAlertData first = storeAlert(1, 2);
    EXPECT_EQ(1u, store.NewAlert(first));
    KXSerializableAlertData second = storeAlert(2, 17);
    EXPECT_EQ(2u, store.NewAlert(second));
    KXSerializableAlertData update = storeAlert(2, 4);
    EXPECT_EQ(2u, store.NewAlert(update));  // the update's row fails, so the list keeps style 2
    EXPECT_EQ((std::vector<std::string>{"1:2", "2:2", "2:4"}), recorder.displays);
    ASSERT_EQ(2u, store.alerts().size());
    EXPECT_EQ(2, store.alerts()[0].getAlertStyleValue());

    KXSerializableAlertData handled = storeAlert(1, 0);
    store.AlertHandled(handled);
    ASSERT_EQ(2u, store.alerts().size());
    EXPECT_TRUE(store.alerts()[1].getResolved());
    EXPECT_TRUE(handled.getResolved());

    store.DeleteAlert(2);
    EXPECT_EQ(1u, store.alerts().size());
    store.DeleteAllAlerts();
    EXPECT_TRUE(store.alerts().empty());
    EXPECT_EQ(std::vector<size_t>{0}, recorder.lists);
}
