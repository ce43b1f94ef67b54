/*
 * Exercises the telemetry entry, and the video entry that forwards to it, against a fake overlay
 * engine. A FakeOverlayEngine in scope lets the first added data file create an overlay entry, and
 * the tests then reach that entry through fakeOf to set its answers or read the calls it recorded.
 * The first tests cover the entry alone: statuses, revisions, template choice, stored form and
 * drawing. The later ones go through the video entry, covering attachment, shared gauges,
 * assignment and drawing on a second thread. The engine is declared before the objects that use
 * it, so it is destroyed after them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/entries/entry_video.h"
#include "engine/entries/telemetry_entry.h"
#include "engine/render/image/image.h"
#include "telemetry/gauges/fakes/fake_overlay_engine.h"
#include "telemetry/gauges/kinetrax_api.h"

namespace {

using Kinetrax::FakeOverlayEngine;
using Kinetrax::FakeTelemetryEntry;
using Telemetry = TRMediaPlayerTelemetryEntry;

// Gives null when there is no overlay entry as well as when the entry is not the fake, so tests
// that are unsure of it check the result before using it.
FakeTelemetryEntry* fakeOf(const Telemetry& t) { return dynamic_cast<FakeTelemetryEntry*>(t.getOverlayEntry()); }

// Matches the whole recorded text, arguments included: "SetGPSPrecisionFiltering(1)" is not found
// by the bare function name.
bool called(const FakeTelemetryEntry* f, const std::string& call) {
    return std::find(f->calls.begin(), f->calls.end(), call) != f->calls.end();
}

// Needs a living FakeOverlayEngine, because adding the file is what brings the overlay entry into
// being. The index starts at -1 so that 0 proves it was written.
std::unique_ptr<Telemetry> telemetryWithFile() {
    auto t = std::make_unique<Telemetry>();
    int32_t index = -1;
    EXPECT_EQ(kTROk, t->addDataFile("/data/a.csv", &index));
    EXPECT_EQ(0, index);
    return t;
}

// An engine exists here but no data file was added, so the entry has no overlay to forward to.
TEST(TelemetryEntry, WithoutOverlayEveryForwardAnswersOne) {
    FakeOverlayEngine engine;
    Telemetry t;
    std::string text = "kept";
    float x = 0, y = 0;
    TRMediaPlayerSerializedObject node;
    TRMediaPlayerImage image;
    ASSERT_EQ(kTROk, image.allocate(4, 4, 6, 8, 1, 1, 1));
    // The braced list runs its calls from left to right, and the statuses are checked only after
    // the last one.
    const TRStatus results[] = {
        t.removeDataFileAt(0),           t.getDataFileAt(0, &text),        t.setDataFileSyncOffset(0, 1.0),
        t.setLanguage("de"),             t.setResolution(1280, 720),       t.applyGaugeTemplate("Speed"),
        t.applyGaugeTemplateForUnits("Speed", "metric"), t.getGaugeTemplate(&text),
        t.setGaugePosition(0, 1, 2),     t.getGaugePosition(0, &x, &y),    t.setGaugeScale(0, 2, true),
        t.toJson(&text),                 t.serialize(&node),               t.drawGauges(&image, 0, 0, 0),
    };
    for (TRStatus s : results) EXPECT_EQ(kTRNotValid, s);
    // Three of the calls above were given this string. Without an overlay they leave it alone,
    // whereas a toJson that fails with an overlay empties it.
    EXPECT_EQ("kept", text);
    EXPECT_EQ(nullptr, Telemetry::clone(&t, false, false));
    // The refused clone must leave the original registered and with its single reference.
    EXPECT_TRUE(TRMediaPlayerReferenceCountedObject::isRegistered(static_cast<TRMediaPlayerReferenceCountedObject*>(&t)));
    EXPECT_EQ(1, t.getReferenceCount());
}

// No FakeOverlayEngine is built in this test; that absence is the condition under test, so adding
// one would defeat it.
TEST(TelemetryEntry, UninitialisedEngineMakesNoOverlay) {
    Telemetry t;
    int32_t index = 7;
    // No overlay entry, so no engine wrote the index.
    EXPECT_EQ(kTRNotAllowed, t.addDataFile("/data/a.csv", &index));
    EXPECT_EQ(7, index);
    EXPECT_EQ(nullptr, t.getOverlayEntry());
}

TEST(TelemetryEntry, RevisionRenewsOnEditsAndClonesKeepIt) {
    FakeOverlayEngine engine;
    engine.unreadableFiles = {"/data/bad.csv"};
    Telemetry t;
    const TRMediaPlayerGUID fresh = t.getRevision();
    int32_t index = 0;
    EXPECT_EQ(kTRNotAllowed, t.addDataFile("/data/bad.csv", &index));
    // With an engine present, a refused file sets the index to -1. In the test above, without one,
    // the caller's 7 survives.
    EXPECT_EQ(-1, index);
    ASSERT_NE(nullptr, fakeOf(t));
    // The overlay entry outlives the refused file, and GPS filtering was already switched on for
    // it.
    EXPECT_TRUE(called(fakeOf(t), "SetGPSPrecisionFiltering(1)"));
    const TRMediaPlayerGUID afterFailure = t.getRevision();
    // Even a failed add renews the revision, so a changed revision does not prove that the data
    // changed.
    EXPECT_FALSE(afterFailure == fresh);

    ASSERT_EQ(kTROk, t.addDataFile("/data/a.csv", &index));
    EXPECT_EQ(0, index);
    std::unique_ptr<Telemetry> copy = Telemetry::clone(&t, false, false);
    ASSERT_NE(nullptr, copy);
    EXPECT_TRUE(copy->getRevision() == t.getRevision());
    const TRMediaPlayerGUID shared = t.getRevision();
    // Editing the copy renews only the copy's revision; the original keeps the value both had
    // until then.
    ASSERT_EQ(kTROk, copy->setLanguage("de"));
    EXPECT_FALSE(copy->getRevision() == shared);
    EXPECT_TRUE(t.getRevision() == shared);
    // Template choice and gauge edits keep the revision.
    engine.templates = {"Speed"};
    ASSERT_EQ(kTROk, t.applyGaugeTemplateForUnits("Speed", ""));
    EXPECT_TRUE(t.getRevision() == shared);

    // A clone that must configure its gauges is refused when that fails.
    fakeOf(t)->failConfigure = true;
    // The same source was cloned above with both flags false. Here the flags are true and the
    // configuring step fails, so the result is null instead of a half-configured clone.
    EXPECT_EQ(nullptr, Telemetry::clone(&t, true, true));
}

TEST(TelemetryEntry, TemplateChoice) {
    struct Case {
        const char* name;
        std::vector<std::string> catalogue;
        const char* units;
        double maximumSpeed;  // metres per second; below 0: no speed column
        const char* applied;  // empty: result 4, nothing applied
    };
    // The first two rows hold the same names in opposite order, and 10 m/s is 10 * 3.6 = 36 km/h
    // in both. The expected name is the first listed each time, so catalogue order matters and a
    // sorted catalogue would lose the distinction. Units are compared as a whole string without
    // regard to case, which is why the trailing blank in "metric " leads to the imperial name.
    const Case cases[] = {
        {"speed 36 km/h, 40 before 30", {"Speed_Metric_40", "Speed_Metric_30"}, "metric", 10, "Speed_Metric_40"},
        {"speed 36 km/h, 30 before 40", {"Speed_Metric_30", "Speed_Metric_40"}, "metric", 10, "Speed_Metric_30"},
        {"metric in any case", {"Speed_Imperial_20", "Speed_Metric_40"}, "mEtRiC", -1, "Speed_Metric_40"},
        {"metric and a blank is imperial", {"Speed_Metric_40", "Speed_Imperial_20"}, "metric ", -1,
         "Speed_Imperial_20"},
        {"one name whatever the units", {"Other", "Speed_Metric_40"}, "imperial", 10, "Speed_Metric_40"},
        {"no speed data takes the first", {"Speed_Metric_60", "Speed_Metric_40"}, "metric", -1, "Speed_Metric_60"},
        {"suffixes that are no numbers", {"Speed_Metric_x", "Speed_Metric_y"}, "metric", 10, "Speed_Metric_x"},
        {"no unit match takes the first", {"Speed_A", "Speed_B"}, "metric", 10, "Speed_A"},
        {"no name of the base", {"Map"}, "metric", 10, ""},
        {"empty catalogue", {}, "metric", 10, ""},
    };
    for (const Case& c : cases) {
        // Each row gets its own engine and entry, so no template applied for one row can show up
        // in the next.
        FakeOverlayEngine engine;
        engine.templates = c.catalogue;
        std::unique_ptr<Telemetry> t = telemetryWithFile();
        fakeOf(*t)->maximumSpeed = c.maximumSpeed;
        const TRStatus s = t->applyGaugeTemplateForUnits("Speed", c.units);
        std::string applied;
        t->getGaugeTemplate(&applied);
        // Tests the first character: an empty expected name begins with the terminating zero and
        // takes the else branch.
        if (*c.applied) {
            EXPECT_EQ(kTROk, s) << c.name;
            EXPECT_EQ(c.applied, applied) << c.name;
        } else {
            EXPECT_EQ(kTRNotAllowed, s) << c.name;
            EXPECT_EQ("", applied) << c.name;
        }
    }
}

TEST(TelemetryEntry, LongTextsAndStoredForm) {
    FakeOverlayEngine engine;
    std::unique_ptr<Telemetry> t = telemetryWithFile();
    // The two tags take 16 + 17 = 33 characters, so 2967 fillers make 3000.
    const std::string xml = "<TelemetryEntry>" + std::string(3000 - 33, 'x') + "</TelemetryEntry>";
    ASSERT_EQ(3000u, xml.size());
    fakeOf(*t)->xml = xml;
    // The JSON text gets two tries of 4096 bytes each: 4095 characters fit, 4096 do not.
    for (size_t length : {4095u, 4096u}) {
        SCOPED_TRACE(length);
        const std::string json = "{\"telemetry_entry\":\"" + std::string(length - 22, 'j') + "\"}";
        ASSERT_EQ(length, json.size());
        fakeOf(*t)->json = json;
        // Drops the calls recorded so far, so that the list compared below holds only those made
        // by toJson.
        fakeOf(*t)->calls.clear();
        std::string text = "old";
        const bool fits = length < 4096;
        EXPECT_EQ(fits ? kTROk : kTRNotAllowed, t->toJson(&text));
        EXPECT_EQ(fits ? json : std::string(), text);
        // One recorded call when the first try fits, two identical ones when both fail.
        EXPECT_EQ(std::vector<std::string>(fits ? 1 : 2, "SerializeJson(4096)"), fakeOf(*t)->calls);
    }

    TRMediaPlayerSerializedObject node;
    ASSERT_EQ(kTROk, t->serialize(&node));
    EXPECT_EQ(Telemetry::getClassName(), node.getClassName());
    TRSerializedProperties children;
    ASSERT_EQ(kTROk, node.getProperties(&children));
    ASSERT_EQ(1u, children.count("XMLString"));
    std::string stored;
    ASSERT_EQ(kTROk, children["XMLString"]->getString(&stored));
    EXPECT_EQ(xml, stored);

    // Reads back the node just written, so the class name and the XMLString child must both
    // survive the round trip.
    std::unique_ptr<Telemetry> back = Telemetry::createFromSerialized(&node);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(xml, fakeOf(*back)->xml);

    // A well-formed node whose text the overlay refuses still reads (the overlay logs its own verdict).
    Telemetry refused;
    // Changes the child inside node as well, since the map holds pointers to the node's own
    // children. The 7 expected below is the length of "not xml"; a copied child would still have
    // carried the 3000 characters.
    children["XMLString"]->setString("not xml");
    EXPECT_EQ(kTROk, refused.deserialize(&node));
    ASSERT_NE(nullptr, fakeOf(refused));
    EXPECT_TRUE(called(fakeOf(refused), "DeSerialize(7)"));
    // Malformed nodes: a Double child, a String node.
    TRMediaPlayerSerializedObject wrongChild;
    TRSerializedProperties bad;
    bad["XMLString"] = TRMediaPlayerSerializedObject::create();
    bad["XMLString"]->setDouble(1.0);
    wrongChild.setProperties(&bad);
    // The class name is the right one in both malformed nodes, so the refusal can only come from
    // the kind of value they hold.
    wrongChild.setClassName(Telemetry::getClassName());
    EXPECT_EQ(kTRFailed, refused.deserialize(&wrongChild));
    TRMediaPlayerSerializedObject stringNode;
    stringNode.setString("<x/>");
    stringNode.setClassName(Telemetry::getClassName());
    EXPECT_EQ(kTRFailed, refused.deserialize(&stringNode));

    // Once the overlay was asked to draw, the draw counts as done, whatever it answered.
    TRMediaPlayerImage image;
    ASSERT_EQ(kTROk, image.allocate(8, 8, 6, 8, 1, 1, 1));
    EXPECT_EQ(kTROk, t->drawGauges(&image, 1500, 0, 0));
    EXPECT_EQ(1, fakeOf(*t)->draws);
    fakeOf(*t)->failDraw = true;
    EXPECT_EQ(kTROk, t->drawGauges(&image, 1500, 0, 0));
    // The fake does not count a failed draw, so the total stays at 1 although the entry answered
    // kTROk.
    EXPECT_EQ(1, fakeOf(*t)->draws);
    TRMediaPlayerImage rgb;
    ASSERT_EQ(kTROk, rgb.allocate(8, 8, 2, 8, 0, 1, 1));
    // failDraw is still set, and the entry hides the overlay's answer behind kTROk, so these two
    // statuses come from the entry's own checks of the image.
    EXPECT_EQ(kTRNotSupported, t->drawGauges(&rgb, 0, 0, 0));
    EXPECT_EQ(kTRBadArgument, t->drawGauges(nullptr, 0, 0, 0));
}

TEST(VideoTelemetry, ForwardingWithoutAndWithAnOverlay) {
    FakeOverlayEngine engine;
    TRMediaPlayerPlayListEntryVisualVideo video;
    float x = 0;
    double d = 0;
    int32_t i = 0;
    std::string text;
    const TRStatus none[] = {video.setTelemetryLanguage("de"), video.getGaugePosition(0, &x, &x),
                             video.getTelemetryDataFileOffset(0, &d), video.setGaugeSelected(0, 1),
                             video.findGauge("speed", &i), video.getTelemetryJson(&text)};
    for (TRStatus s : none) EXPECT_EQ(kTRNotValid, s);
    // Detaching when there is nothing to detach succeeds, unlike the forwards above, so callers
    // need not ask hasTelemetry first.
    EXPECT_EQ(kTROk, video.detachTelemetryDataFile(0));
    EXPECT_EQ(nullptr, video.cloneTelemetry());
    EXPECT_FALSE(video.hasTelemetry());

    int32_t index = -1;
    ASSERT_EQ(kTROk, video.attachTelemetry("/data/a.csv", &index));
    EXPECT_EQ(0, index);
    ASSERT_TRUE(video.hasTelemetry());
    ASSERT_EQ(kTROk, video.attachTelemetry("/data/b.csv", &index));
    EXPECT_EQ(1, index);
    ASSERT_EQ(kTROk, video.applyGaugeTemplate("Speed"));
    std::unique_ptr<TRMediaPlayerTelemetryEntry> copy = video.cloneTelemetry();
    ASSERT_NE(nullptr, copy);
    FakeTelemetryEntry* fake = fakeOf(*copy);
    // The overlay seen through the copy shares the gauges of the original.
    ASSERT_EQ(kTROk, video.setGaugeSelected(0, 1));
    ASSERT_EQ(kTROk, video.setGaugeSelected(1, 7));
    // The value is translated on its way to the overlay: 1 arrives as 2, and 7 arrives as 0.
    EXPECT_EQ(2, fake->gauges[0]->selection);
    EXPECT_EQ(0, fake->gauges[1]->selection);

    // The offset is read from the asked file.
    ASSERT_EQ(kTROk, video.setTelemetryDataFileOffset(1, 2.5));
    ASSERT_EQ(kTROk, video.getTelemetryDataFileOffset(1, &d));
    EXPECT_EQ(2.5, d);
    // d still holds 2.5 from file 1, so reading 0.0 proves that file 0 was asked and kept its own
    // offset.
    ASSERT_EQ(kTROk, video.getTelemetryDataFileOffset(0, &d));
    EXPECT_EQ(0.0, d);

    double alpha = 0;
    EXPECT_EQ(kTRNotAllowed, video.getGaugeAlpha(9, &alpha));
    // On failure the output is overwritten with -1, so a caller cannot rely on its earlier value
    // surviving.
    EXPECT_EQ(-1.0, alpha);
    // The overlay is asked with the caller's output, and refuses none.
    EXPECT_EQ(kTRNotAllowed, video.getTelemetryDataFileCount(nullptr));
    EXPECT_EQ(kTRNotAllowed, video.getGaugeIndexAtPoint(0, 0, nullptr));
    EXPECT_EQ(kTRNotAllowed, video.findGauge("speed", nullptr));
    int32_t files = 0;
    ASSERT_EQ(kTROk, video.getTelemetryDataFileCount(&files));
    EXPECT_EQ(2, files);

    // Switching rendering off makes hasTelemetry answer false but keeps the data: both files can
    // still be detached after it is switched on again.
    ASSERT_EQ(kTROk, video.setTelemetryRenderingEnabled(false));
    EXPECT_FALSE(video.hasTelemetry());
    ASSERT_EQ(kTROk, video.setTelemetryRenderingEnabled(true));

    // The higher index goes first, so that 0 still names the other file afterwards.
    ASSERT_EQ(kTROk, video.detachTelemetryDataFile(1));
    EXPECT_TRUE(video.hasTelemetry());
    const int destroyedBefore = engine.destroyed;
    ASSERT_EQ(kTROk, video.detachTelemetryDataFile(0));
    EXPECT_FALSE(video.hasTelemetry());
    // Removing the last file also destroys the video's overlay entry. The clone made earlier is
    // still alive, so exactly one entry goes.
    EXPECT_EQ(destroyedBefore + 1, engine.destroyed);
}

TEST(VideoTelemetry, AssignmentWithAndWithoutSourceTelemetry) {
    FakeOverlayEngine engine;
    TRMediaPlayerPlayListEntryVisualVideo withTelemetry, plain, target;
    int32_t index = -1;
    ASSERT_EQ(kTROk, withTelemetry.attachTelemetry("/data/a.csv", &index));
    ASSERT_EQ(kTROk, withTelemetry.setTelemetryLanguage("fr"));

    target = withTelemetry;
    ASSERT_TRUE(target.hasTelemetry());
    std::string path;
    ASSERT_EQ(kTROk, target.getTelemetryDataFilePath(0, &path));
    EXPECT_EQ("/data/a.csv", path);
    // The target has a copy of its own.
    ASSERT_EQ(kTROk, target.detachTelemetryDataFile(0));
    EXPECT_TRUE(withTelemetry.hasTelemetry());

    TRMediaPlayerPlayListEntryVisualVideo keeps;
    ASSERT_EQ(kTROk, keeps.attachTelemetry("/data/k.csv", &index));
    // Assigning from a video without telemetry keeps what the target had; assignment is no way to
    // clear it.
    keeps = plain;
    ASSERT_TRUE(keeps.hasTelemetry());
    ASSERT_EQ(kTROk, keeps.getTelemetryDataFilePath(0, &path));
    EXPECT_EQ("/data/k.csv", path);
}

// The renderer draws shallow copies while the user interface moves and
// scales the gauges they share (run under TSan).
TEST(VideoTelemetry, DrawingBesideGaugeEdits) {
    FakeOverlayEngine engine;
    TRMediaPlayerPlayListEntryVisualVideo video;
    int32_t index = -1;
    ASSERT_EQ(kTROk, video.attachTelemetry("/data/a.csv", &index));
    ASSERT_EQ(kTROk, video.applyGaugeTemplate("Speed"));
    // Cloned before the thread starts. From then on the renderer touches only this copy while the
    // main thread edits the video, and they meet in the shared gauges.
    std::unique_ptr<TRMediaPlayerTelemetryEntry> copy = video.cloneTelemetry();
    ASSERT_NE(nullptr, copy);
    std::atomic<int> drawn{0};
    std::thread renderer([&] {
        TRMediaPlayerImage image;
        image.allocate(16, 16, 6, 8, 1, 1, 1);
        for (int i = 0; i < 200; ++i)
            if (copy->drawGauges(&image, uint32_t(i * 33), 0, 0) == kTROk) ++drawn;
    });
    for (int i = 0; i < 200; ++i) {
        video.setGaugePosition(0, float(i), float(i));
        video.setGaugeScale(1, 1.0f + i * 0.01f, true);
        std::unique_ptr<TRMediaPlayerTelemetryEntry> another = video.cloneTelemetry();
        // EXPECT and not ASSERT: an ASSERT would return from the test with the thread unjoined,
        // and destroying a joinable std::thread terminates the program.
        EXPECT_NE(nullptr, another);
    }
    // The thread uses copy and drawn by reference, so it must finish before the count is read and
    // before they go out of scope.
    renderer.join();
    EXPECT_EQ(200, drawn.load());
    float x = 0, y = 0;
    ASSERT_EQ(kTROk, video.getGaugePosition(0, &x, &y));
    // The last pass set i = 199, which a float holds exactly, so a plain comparison is enough.
    EXPECT_EQ(199.0f, x);
}

}  // namespace
