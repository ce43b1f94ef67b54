// Failures part-way through applying a template or copying an entry, and a
// draw thread beside an editing thread on one entry.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine_fixture.h"
#include "testsupport/log_capture.h"

using enginetest::engine;
using enginetest::ExplodingComponent;
using enginetest::newEntry;

namespace {

// Drives an entry through failures thrown while the static ExplodingComponent::armed flag is set,
// and checks what the entry still holds afterwards. The guard clears the flag for a block so that
// the "boom" template can be applied, and leaving the block sets it again, so the next layout or
// deep copy fails. The last test leaves the flag alone and shares one entry between two threads
// that count nonzero results.
struct Disarmed {
    Disarmed() { ExplodingComponent::armed = false; }
    ~Disarmed() { ExplodingComponent::armed = true; }
};

}  // namespace

TEST(EntryFailuresTest, FailedApplyKeepsThePreviousGaugesNameAndLayout) {
    auto entry = newEntry();
    ASSERT_EQ(entry->SetResolution(1280, 720), 0);
    ASSERT_EQ(entry->ApplyGaugeTemplate("A"), 0);
    entry->SetGaugePosition(0, 12, 34);
    const auto before = entry->GetGauges();
    LogCapture log;
    EXPECT_EQ(entry->ApplyGaugeTemplate("boom"), 1);
    EXPECT_TRUE(log.contains("caught exception: exploded"));
    EXPECT_EQ(entry->GetGauges(), before);
    char name[16];
    ASSERT_EQ(entry->GetGaugeTemplate(name, sizeof name), 0);
    EXPECT_STREQ(name, "A");
    float x = 0, y = 0;
    entry->GetGaugePosition(0, &x, &y);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 34);
    float bx = 0, by = 0, bw = 0, bh = 0;
    entry->GetGaugeSelectionBox(2, &bx, &by, &bw, &bh);
    // 1280 / 1920 gives 2/3, so the 200-wide gauge measures 133.33; a layout put back to the
    // template's own size would give 200.
    EXPECT_NEAR(bw, 200 * 2.0 / 3, 0.01);
}

// A gauge that fails to configure does not stop the layout: the gauges are
// still placed for the new frame, and the failure is the result.
TEST(EntryFailuresTest, AFailedConfigureStillLaysTheGaugesOut) {
    auto entry = newEntry();
    {
        Disarmed calm;
        ASSERT_EQ(entry->ApplyGaugeTemplate("boom"), 0);
    }
    // The block has ended, so configuring fails again. Going from 1920 by 1080 to 960 by 540
    // halves the gauge, and the box below shows that this happened despite the result of 1.
    EXPECT_EQ(entry->ScaleGauges(1920, 1080, 960, 540), 1);
    float x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(entry->GetGaugeSelectionBox(0, &x, &y, &w, &h), 0);
    EXPECT_NEAR(w, 5, 0.01);
    EXPECT_NEAR(h, 5, 0.01);
}

TEST(EntryFailuresTest, FailedCopyIsNotHandedOut) {
    auto entry = newEntry();
    {
        Disarmed calm;
        ASSERT_EQ(entry->ApplyGaugeTemplate("boom"), 0);
    }
    LogCapture log;
    EXPECT_EQ(KinetraxApi::CloneTelemetryEntry(entry.get(), 1), nullptr);
    EXPECT_TRUE(log.contains("TelemetryEntryImpl(const TelemetryEntryImpl& other) caught exception: "));
    EXPECT_FALSE(log.contains("KinetraxApi::CloneTelemetryEntry() caught exception: ")) << "logged once, as the copy's";
    // A shallow copy configures nothing, so it still works.
    std::unique_ptr<Kinetrax::TelemetryEntry> shallow(KinetraxApi::CloneTelemetryEntry(entry.get(), 0));
    EXPECT_TRUE(shallow);
}

TEST(EntryFailuresTest, DrawingAndEditingOneEntryFromTwoThreads) {
    auto entry = newEntry();
    ASSERT_EQ(entry->AddDataFile(engine().movie.c_str(), nullptr), 0);
    ASSERT_EQ(entry->ApplyGaugeTemplate("A"), 0);
    std::atomic<int> failures{0};
    // Keeps the drawer running through the edits; its loop also draws at least 20 frames even if
    // they end first.
    std::atomic<bool> editing{true};
    std::thread drawer([&] {
        const int w = 640, h = 360;
        std::vector<unsigned char> pixels(size_t(w) * 4 * h);
        for (int frame = 0; editing || frame < 20; ++frame)
            if (entry->DrawGauges(pixels.data(), w, h, w * 4, frame * 0.1, 0, 0, true) != 0) ++failures;
    });
    for (int round = 0; round < 30; ++round) {
        if (entry->SetGaugePosition(round % 4, float(round), 10) != 0) ++failures;
        // Relative scales multiply, so 2.0 on even rounds and 0.5 on odd ones cancel out instead
        // of growing over 30 rounds.
        if (entry->SetGaugeScale(1, round % 2 ? 0.5f : 2.0f) != 0) ++failures;
        if (entry->SetGaugeSize(2, 100 + round, 50) != 0) ++failures;
        if (entry->SetResolution(round % 2 ? 1280 : 1920, round % 2 ? 720 : 1080) != 0) ++failures;
        if (round % 10 == 0 && entry->ApplyGaugeTemplate("A") != 0) ++failures;
        // Leaves the entry without data files until round 16, so drawing and copying also run in
        // that state.
        if (round == 15 && entry->ClearDataFiles() != 0) ++failures;
        if (round == 16 && entry->AddDataFile(engine().movie.c_str(), nullptr) != 0) ++failures;
        std::unique_ptr<Kinetrax::TelemetryEntry> copy(KinetraxApi::CloneTelemetryEntry(entry.get(), round % 2));
        if (!copy) ++failures;
    }
    // Must come before join(), or the drawer loops forever and the join never returns.
    editing = false;
    drawer.join();
    EXPECT_EQ(failures, 0);
}
