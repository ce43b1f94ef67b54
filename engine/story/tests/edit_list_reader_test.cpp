/*
 * Feeds whole edit list documents, as JSON text, to the reader and checks the storyboard that
 * comes out or the lines printed on a refusal. Documents are glued together from the fragments
 * below and the helpers of story_test_util.h, then handed to readDocument, whose result carries
 * the board, null on refusal, and the printed text. Entries are inspected through raw pointers
 * while the track locks are held. Refusals are compared with a golden text kept beside this
 * source, so wording and order of the cases both count. The last test swaps the media services and
 * has to put them back for whatever runs after it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "engine/entries/entry_solid_color.h"
#include "engine/entries/entry_still_image_set.h"
#include "engine/entries/entry_title.h"
#include "engine/entries/title_fonts.h"
#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_visual.h"
#include "engine/entries/media_services.h"
#include "story_test_util.h"

namespace {

using namespace storytest;
using Board = TRMediaPlayerPlayListStoryboard;

// Left without its closing brace so that a case can append further keys; each user adds the "}"
// itself. The entry lasts one second, which is 30 frames in the default format.
const char kCard[] = R"({"version":1,"type":"solid_color","playback_duration_seconds":1)";
// Open at the end like kCard. It already holds an in point and a duration, so appending
// point_in_seconds_source gives a document with two in points.
const char kClip[] = R"({"version":1,"type":"video","file_path":"$CLIP10","point_in_seconds":0,"playback_duration_seconds":1)";

// Unlike kCard and kClip this returns a closed object. The comma before the keys is already there,
// so keys must not be empty and must not end in a comma.
std::string still(const std::string& keys) {
    return std::string(R"({"version":1,"type":"still_image_set","point_in_seconds":0,"playback_duration_seconds":1,)") +
           keys + "}";
}

// Runs f on one entry while the visual tracks are locked, since the pointer is only borrowed from
// the board. A missing entry is reported and f is skipped. A failing ASSERT inside a lambda
// returns from that lambda alone, so the unlock below is still reached.
template <typename F>
void withVisual(Board& b, uint32_t track, uint32_t index, F f) {
    b.LockVisualTracks();
    TRMediaPlayerPlayListEntryVisual* e = b.GetPlayListEntryVisual(track, index);
    EXPECT_NE(nullptr, e) << track << "/" << index;
    if (e) f(e);
    b.UnlockVisualTracks();
}

// A failed call and an empty track both give 0, so the tests compare with 1, which only a
// successful call can return.
uint32_t audibleEntries(Board& b, uint32_t track) {
    uint32_t n = 0;
    return b.GetAudibleTrackNumEntries(track, &n) == 0 ? n : 0;
}

TEST(EditListDocument, RulesOfTheDocument) {
    REQUIRE_STORY_MEDIA();
    // A bare member without outer braces, meant to be placed after a comma inside a playlist
    // object. Two cases below use it to find out on which board track the document's audio track 0
    // lands.
    const char audioTrackZero[] = R"("audio_tracks":{"0":{"version":1,"entries":[
        {"version":1,"type":"silence","playback_duration_seconds":1}]}})";
    struct Case {
        const char* name;
        std::string document;
        bool reads;
        // Null where only reading or refusing matters. The loop calls it for boards that exist, so
        // a check may use its argument freely.
        std::function<void(Board&)> check;
    } cases[] = {
        {"keys ignore case", R"({"playlist_interpretation_method":"template_edl_user","playlist":{"Version":1,
            "video_tracks":{"0":{"VERSION":1,"Has_Attached_Audio_Track":"false","entries":[)" + std::string(kCard) + "}]}}}}",
         true, nullptr},
        {"flags are lower case", videoTrackDocument("").replace(videoTrackDocument("").find("\"false\""), 7, "\"False\""),
         false, nullptr},
        {"empty play list", R"({"playlist_interpretation_method":"template_edl_user","playlist":{"version":1}})", true,
         [](Board& b) {
             // Starting at -1 tells a count of zero that was written from an output that was never
             // touched.
             int32_t v = -1, a = -1;
             b.GetNumVisualTracks(&v);
             b.GetNumAudibleTracks(&a);
             EXPECT_EQ(0, v);
             EXPECT_EQ(0, a);
         }},
        {"audio tracks follow the video tracks",
         R"({"playlist_interpretation_method":"template_edl_user","playlist":{"version":1,"video_tracks":{
            "0":{"version":1,"has_attached_audio_track":"false","entries":[)" + std::string(kCard) + R"(}]},
            "1":{"version":1,"has_attached_audio_track":"false","entries":[]}},)" + audioTrackZero + "}}",
         true, [](Board& b) { EXPECT_EQ(1u, audibleEntries(b, 2)); }},
        {"a lone track 1 counts two video tracks",
         R"({"playlist_interpretation_method":"template_edl_user","playlist":{"version":1,"video_tracks":{
            "1":{"version":1,"has_attached_audio_track":"false","entries":[)" + std::string(kCard) + R"(}]}},)" +
             audioTrackZero + "}}",
         true, [](Board& b) { EXPECT_EQ(1u, audibleEntries(b, 2)); }},
        {"entry colours are blue first, the background red first",
         videoTrackDocument(std::string(kCard) + R"(,"color_normalized":[1,0,0,1],"is_system_owned_placeholder":"false"})",
                            false, R"("background_color_normalized":[1,0,0,1],)"),
         true, [](Board& b) {
             // Background and card are given the same array, [1,0,0,1]. The background takes the
             // leading 1 as red, the card takes it as blue, so the two must not share one
             // conversion.
             double r, g, bl, a;
             b.GetNormalizedBackgroundColor(&r, &g, &bl, &a);
             EXPECT_EQ(1.0, r);
             EXPECT_EQ(0.0, bl);
             withVisual(b, 0, 0, [](TRMediaPlayerPlayListEntryVisual* e) {
                 double red, green, blue, alpha, opacity = 0;
                 // The cast is unchecked and relies on the document having put a solid_color entry
                 // at this place.
                 static_cast<TRMediaPlayerPlayListEntryVisualSolidColor*>(e)->getColor(&red, &green, &blue, &alpha);
                 e->getOpacity(&opacity);
                 EXPECT_EQ(0.0, red);
                 EXPECT_EQ(1.0, blue);
                 // The document sets is_system_owned_placeholder to "false", which makes the card
                 // opaque; the case without that key, further down, expects 0.
                 EXPECT_EQ(1.0, opacity);
             });
         }},
        {"two-element colours take 0 and 1",
         videoTrackDocument(std::string(kCard) + R"(,"color_normalized":[0.5,0.25]})"), true, [](Board& b) {
             withVisual(b, 0, 0, [](TRMediaPlayerPlayListEntryVisual* e) {
                 double r, g, bl, a;
                 static_cast<TRMediaPlayerPlayListEntryVisualSolidColor*>(e)->getColor(&r, &g, &bl, &a);
                 // The array [0.5,0.25] is first filled up to 0.5, 0.25, 0, 1 and then read blue
                 // first: blue 0.5, green 0.25, red 0 from the filler, alpha 1.
                 EXPECT_EQ(0.0, r);
                 EXPECT_EQ(0.25, g);
                 EXPECT_EQ(0.5, bl);
                 EXPECT_EQ(1.0, a);
             });
         }},
        {"a card is a transparent placeholder unless it says otherwise", videoTrackDocument(std::string(kCard) + "}"),
         true, [](Board& b) {
             withVisual(b, 0, 0, [](TRMediaPlayerPlayListEntryVisual* e) {
                 // Starts at the opposite of the expected value, so a getter that wrote nothing
                 // would fail the check.
                 double opacity = 1;
                 e->getOpacity(&opacity);
                 EXPECT_EQ(0.0, opacity);
             });
         }},
        {"still rate as a pair", videoTrackDocument(still(R"("file_path_sequence_explicit":["$IMG98"],
            "frame_rate_precise":1,"frame_scale_precise":2)")),
         true, nullptr},
        {"still rate as seconds", videoTrackDocument(still(R"("file_path_sequence_explicit":["$IMG98"],
            "frame_duration_seconds":0.5)")),
         true, nullptr},
        {"a still image set knows no template keys",
         videoTrackDocument(still(R"("file_path_sequence_explicit":["$IMG98"],"frame_rate_precise":1,
            "frame_scale_precise":2,"template_restriction":"replacement_required",
            "template_source_ignores_speed":"maybe")")),
         true, [](Board& b) {
             withVisual(b, 0, 0, [](TRMediaPlayerPlayListEntryVisual* e) {
                 // 9 is a marker that has to be overwritten. The document asks for
                 // "replacement_required", which a title turns into 2; here the key is passed over
                 // and 0 remains. The text "maybe" under the other template key does not stop the
                 // reading either.
                 int32_t restriction = 9;
                 e->getTemplateRestriction(&restriction);
                 EXPECT_EQ(0, restriction);
             });
         }},
        {"still rate in both forms", videoTrackDocument(still(R"("file_path_sequence_explicit":["$IMG98"],
            "frame_duration_seconds":0.5,"frame_rate_precise":1)")),
         false, nullptr},
        {"still rate without its scale", videoTrackDocument(still(R"("file_path_sequence_explicit":["$IMG98"],
            "frame_rate_precise":1)")),
         false, nullptr},
        {"an implicit sequence skips a missing number",
         videoTrackDocument(still(R"("file_path_sequence_implicit":{"version":1,"initial_file_path":"$IMG98",
            "number_of_files_in_sequence":3},"frame_rate_precise":1,"frame_scale_precise":30)")),
         true, [](Board& b) {
             withVisual(b, 0, 0, [](TRMediaPlayerPlayListEntryVisual* e) {
                 std::vector<std::string> files;
                 static_cast<TRMediaPlayerPlayListEntryVisualStillImageSet*>(e)->getFilePaths(&files);
                 // Ends the lambda before the indexing below could run past a shorter list.
                 ASSERT_EQ(3u, files.size());
                 EXPECT_EQ(withMedia("$DIR/IMG_0098.JPG"), files[0]);
                 // The search starts at 0098 and finds no 0099, so it steps on to 0100. The
                 // missing number does not count towards the three files asked for, which is why
                 // 0101 is included. With largest_numerical_gap_allowed at 0, the next case
                 // refuses the same sequence.
                 EXPECT_EQ(withMedia("$DIR/IMG_0100.JPG"), files[1]);
                 EXPECT_EQ(withMedia("$DIR/IMG_0101.JPG"), files[2]);
             });
         }},
        {"an implicit sequence with no gap allowed",
         videoTrackDocument(still(R"("file_path_sequence_implicit":{"version":1,"initial_file_path":"$IMG98",
            "number_of_files_in_sequence":3,"largest_numerical_gap_allowed":0},"frame_rate_precise":1,
            "frame_scale_precise":30)")),
         false, nullptr},
        {"a huge gap allowed still ends the search",
         videoTrackDocument(still(R"("file_path_sequence_implicit":{"version":1,"initial_file_path":"$IMG98",
            "number_of_files_in_sequence":4,"largest_numerical_gap_allowed":2000000000},"frame_rate_precise":1,
            "frame_scale_precise":30)")),
         false, nullptr},
        {"an out point in source seconds needs the document's format",
         videoTrackDocument(R"({"version":1,"type":"video","file_path":"$CLIP10","point_in_seconds":0,
            "point_out_seconds_source":3})"),
         false, nullptr},
        {"an out point in source seconds with the document's format",
         videoTrackDocument(R"({"version":1,"type":"video","file_path":"$CLIP10","point_in_seconds":0,
            "point_out_seconds_source":3})", false, helpers(Format{})),
         true, nullptr},
        {"an unknown effect is skipped",
         videoTrackDocument(std::string(kClip) + R"(,"effects":[{"version":1,"type":"sparkles"}]})"), true,
         [](Board& b) {
             // The entry itself must survive; only its unknown effect is left out. An effect
             // without a version is another matter and ends the reading, as the failing documents
             // below show.
             uint32_t n = 0;
             b.GetVisualTrackNumEntries(0, &n);
             EXPECT_EQ(1u, n);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reading r = readDocument(c.document);
        // The reader's own lines are added to the failure message, which usually tells why a
        // document was refused.
        EXPECT_EQ(c.reads, r.board != nullptr) << r.printed;
        // A document wrongly refused has no board; the first condition keeps that failure from
        // turning into a null dereference.
        if (r.board && c.check) c.check(*r.board);
    }
}

TEST(EditListDocument, InterpretationMethods) {
    const std::string body = videoTrackDocument(std::string(kCard) + "}");
    for (const char* method : {"template_edl_user", "reinterpret"}) {
        std::string text = body;
        // 17 is the length of "template_edl_user", so exactly the method name is exchanged and the
        // quotes around it stay.
        text.replace(text.find("template_edl_user"), 17, method);
        Reading r = readDocument(text);
        ASSERT_NE(nullptr, r.board) << method;
        uint32_t frames = 0;
        r.board->GetVisualTrackNumFrames(0, &frames, true);
        // One second of card at 30 frames per second.
        EXPECT_EQ(30u, frames) << method;
        // Even a successful reading prints this line, because the document has video tracks only.
        // The text is compared whole, so an additional message fails the test too.
        EXPECT_EQ("Warning - Did not find any explicit AudioTracks in PlayList\n", r.printed);
    }
    // Methods whose name is known but which are not carried out: each prints its own single line
    // and gives no board.
    struct Case {
        const char* method;
        const char* printed;
    } refused[] = {
        {"deserialize", "Error - playListInterpretationMethod_deserialize unimplemented\n"},
        {"template_edl_source", "Error - playListInterpretationMethod_templateEDLSource unimplemented\n"},
        {"", ""},
    };
    for (const Case& c : refused) {
        std::string text = body;
        text.replace(text.find("template_edl_user"), 17, c.method);
        Reading r = readDocument(text);
        EXPECT_EQ(nullptr, r.board) << c.method;
        EXPECT_EQ(c.printed, r.printed) << c.method;
    }
}

// The text records a 1920x1080 format of its own and is read twice. The board follows the format
// the reader was asked for: 1920 wide in the first reading, 1280x720 in the second.
TEST(EditListDocument, ADocumentInItsOwnFormatIsCopiedOnlyIntoAnother) {
    const Format full{1920, 1080, 1001, 30000, 48000};
    const std::string text = videoTrackDocument(std::string(kCard) + "}", false, helpers(full));
    Reading own = readDocument(text, full);
    Reading smaller = readDocument(text, Format{1280, 720, 1001, 30000, 48000});
    ASSERT_NE(nullptr, own.board);
    ASSERT_NE(nullptr, smaller.board);
    uint32_t w = 0, h = 0;
    own.board->GetFrameDimensions(&w, &h);
    EXPECT_EQ(1920u, w);
    // Reuses w, which still holds 1920 here, so a call that wrote nothing could not pass for 1280.
    smaller.board->GetFrameDimensions(&w, &h);
    EXPECT_EQ(1280u, w);
    EXPECT_EQ(720u, h);
}

// ---- messages of failing documents, compared with a golden text

struct Failing {
    // Heads the case's section in the golden text, so renaming a case changes the expected output
    // as well.
    const char* name;
    std::string document;
};

// Documents that must be refused, in the order of their sections in the golden text. Adding,
// moving or rewording a case means that reader_messages.txt has to be written anew.
std::vector<Failing> failingDocuments() {
    // A std::string on the left is needed for the + below; two character arrays cannot be added.
    // For the same reason kCard is wrapped at each use.
    const std::string clip = kClip;
    // The attached flag cases exchange the first "false" of an entry-free document. The length 7
    // includes both quotes, so the replacement brings its own quotes or, as with 0, becomes a bare
    // number. The helper is called twice because find needs a text equal to the one being changed.
    return {
        {"no playlist version", R"({"playlist_interpretation_method":"reinterpret","playlist":{}})"},
        {"playlist version 2", R"({"playlist_interpretation_method":"reinterpret","playlist":{"version":2}})"},
        {"helpers without width", R"({"playlist_interpretation_method":"reinterpret","playlist":{"version":1,
            "serialization_helpers":{"version":1,"target_rate":1,"target_scale":30}}})"},
        {"lock state", videoTrackDocument("", false, R"("template_lock_state":"maybe",)")},
        {"background out of range", videoTrackDocument("", false, R"("background_color_normalized":[2,0,0,1],)")},
        {"absurd video track", R"({"playlist_interpretation_method":"reinterpret","playlist":{"version":1,
            "video_tracks":{"1000000000":{"version":1,"has_attached_audio_track":"false","entries":[]}}}})"},
        {"absurd audio track", R"({"playlist_interpretation_method":"reinterpret","playlist":{"version":1,
            "audio_tracks":{"64":{"version":1,"entries":[]}}}})"},
        {"track version", R"({"playlist_interpretation_method":"reinterpret","playlist":{"version":1,
            "video_tracks":{"0":{"version":3,"has_attached_audio_track":"false","entries":[]}}}})"},
        {"attached flag True", videoTrackDocument("").replace(videoTrackDocument("").find("\"false\""), 7, "\"True\"")},
        {"attached flag number", videoTrackDocument("").replace(videoTrackDocument("").find("\"false\""), 7, "0")},
        {"entry not an object", videoTrackDocument("7")},
        {"entry type", videoTrackDocument(R"({"version":1,"type":"sparkle"})")},
        {"entry type not a string", videoTrackDocument(R"({"version":1,"type":4})")},
        {"audio entry on a video track", videoTrackDocument(R"({"version":1,"type":"silence","playback_duration_seconds":1})")},
        {"title restriction", videoTrackDocument(R"({"version":1,"type":"title","playback_duration_seconds":1,
            "title_string":"Hi","template_restriction":"bogus"})")},
        {"title full string version", videoTrackDocument(R"({"version":1,"type":"title","playback_duration_seconds":1,
            "title_string":"Hi","string_attribute":{"full_string":{"version":2}}})")},
        {"title full string without version", videoTrackDocument(R"({"version":1,"type":"title",
            "playback_duration_seconds":1,"title_string":"Hi","string_attribute":{"full_string":{}}})")},
        {"card colour", videoTrackDocument(std::string(kCard) + R"(,"color_normalized":[0,0,2,1]})")},
        {"card placeholder", videoTrackDocument(std::string(kCard) + R"(,"is_system_owned_placeholder":"yes"})")},
        {"missing video file", videoTrackDocument(R"({"version":1,"type":"video","file_path":"/nonexistent/clip.mp4",
            "point_in_seconds":0,"playback_duration_seconds":1})")},
        {"no out point", videoTrackDocument(R"({"version":1,"type":"video","file_path":"$CLIP10","point_in_seconds":0})")},
        {"two in points", videoTrackDocument(clip + R"(,"point_in_seconds_source":1})")},
        {"edge behaviour", videoTrackDocument(clip + R"(,"terminal_point_edge_behavior":"bounce"})")},
        {"out point in source seconds", videoTrackDocument(R"({"version":1,"type":"video","file_path":"$CLIP10",
            "point_in_seconds":0,"point_out_seconds_source":3})")},
        {"speed node version", videoTrackDocument(clip + R"(,"speed_ramp":[{"version":2}]})")},
        {"absurd channel", videoTrackDocument(clip + R"(,"channel_mapped_ramped_audio_gain":{"version":1,
            "channels":{"1000000000":[]}}})", true)},
        {"gain node without gain", videoTrackDocument(clip + R"(,"channel_mapped_ramped_audio_gain":{"version":1,
            "channels":{"1":[{"version":1,"node_position_seconds":1}]}}})", true)},
        {"mute flag", videoTrackDocument(clip + R"(,"mute_audio":"yes"})")},
        {"origin half given", videoTrackDocument(clip + R"(,"origin":{"x_normalized":0.5}})")},
        {"scaling factor zero", videoTrackDocument(clip + R"(,"scaling_factors":{"h":0,"v":1}})")},
        {"transition version 2", videoTrackDocument(clip + R"(,"transition":{"version":2,"type":"dissolve",
            "duration_seconds":1}})")},
        {"transition type", videoTrackDocument(clip + R"(,"transition":{"version":1,"type":"wipe","duration_seconds":1}})")},
        {"still lists both", videoTrackDocument(still(R"("file_path_sequence_explicit":["$IMG98"],
            "file_path_sequence_implicit":{},"frame_duration_seconds":1)"))},
        {"still rate only", videoTrackDocument(still(R"("file_path_sequence_explicit":["$IMG98"],"frame_rate_precise":1)"))},
        {"still sequence gap", videoTrackDocument(still(R"("file_path_sequence_implicit":{"version":1,
            "initial_file_path":"$IMG98","number_of_files_in_sequence":3,"largest_numerical_gap_allowed":0},
            "frame_duration_seconds":1)"))},
        {"effect without version", videoTrackDocument(clip + R"(,"effects":[{"type":"kronos_optical_flow"}]})")},
        {"optical flow shutter flag", videoTrackDocument(clip + R"(,"effects":[{"version":1,
            "type":"kronos_optical_flow","auto_shutter_time":"yes"}]})")},
        {"flip not a string", videoTrackDocument(clip + R"(,"effects":[{"version":1,
            "type":"kavex_tessarin_metadata_enumerated","flip":["none",3]}]})")},
        {"look", videoTrackDocument(clip + R"(,"effects":[{"version":1,"type":"kavex_tessarin_metadata_enumerated",
            "look":"Sepia"}]})")},
        {"telemetry enabled", videoTrackDocument(clip + R"(,"telemetry_entry":{"enabled":"maybe"}})")},
        {"music without in point", R"({"playlist_interpretation_method":"reinterpret","playlist":{"version":1,
            "audio_tracks":{"0":{"version":1,"entries":[{"version":1,"type":"standalone_audio","file_path":"$SONG",
            "playback_duration_seconds":1}]}}}})"},
        {"silence placeholder", R"({"playlist_interpretation_method":"reinterpret","playlist":{"version":1,
            "audio_tracks":{"0":{"version":1,"entries":[{"version":1,"type":"silence","playback_duration_seconds":1,
            "is_system_owned_placeholder":"nope"}]}}}})"},
    };
}

// Reads each failing document twice, once with messages and once without. Both readings must
// refuse it, so switching the messages off cannot change the outcome, and the quiet one must print
// nothing at all.
TEST(EditListMessages, EveryFailingDocumentPrintsItsLinesAndNothingWhenQuiet) {
    REQUIRE_STORY_MEDIA();
    std::ostringstream all;
    for (const Failing& f : failingDocuments()) {
        Reading loud = readDocument(f.document);
        // The last argument turns the messages off; the format before it is the default one, so
        // the two readings differ in nothing else.
        Reading quiet = readDocument(f.document, Format{}, nullptr, false);
        EXPECT_EQ(nullptr, loud.board) << f.name;
        EXPECT_EQ(nullptr, quiet.board) << f.name;
        EXPECT_EQ("", quiet.printed) << f.name;
        // The heading is written even if a document prints nothing, so a message that disappears
        // shows up as an empty section.
        all << "== " << f.name << "\n" << loud.printed;
    }
    // Built from __FILE__, so the source tree has to be reachable at the path the compiler was
    // given when the test runs.
    const auto golden = std::filesystem::path(__FILE__).parent_path() / "golden" / "reader_messages.txt";
    // Any value of the variable counts, even an empty one. The temporary stream closes at the end
    // of the statement, so the file is complete before it is read back below. In such a run the
    // comparison only confirms the text just written.
    if (getenv("KZ_UPDATE_GOLDEN")) std::ofstream(golden) << all.str();
    // A golden file that cannot be opened leaves the expected text empty, and the comparison fails
    // because the collected text has at least its headings.
    std::ifstream in(golden);
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(expected.str(), all.str());
}

// Calls the reader's function directly instead of through readDocument, as the arguments
// themselves are what is wrong here.
TEST(EditListMessages, ArgumentChecksPrintNoReturningLine) {
    Json doc = parse(R"({"version":1})");
    // Starts a capture that GetCapturedStdout ends. The calls in between use EXPECT, not ASSERT,
    // so a failure cannot leave the test with the capture still running.
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, kz::story::CreatePlayList_templateEDLUser_CJSON(nullptr, nullptr, 320, 240, 1, 30, 48000, 1.0,
                                                                        true));
    // Here the document is present and the 1 before 30 has become 0, so the refusal comes from the
    // numbers and gives the second of the two expected lines.
    EXPECT_EQ(nullptr, kz::story::CreatePlayList_templateEDLUser_CJSON(doc.get(), nullptr, 320, 240, 0, 30, 48000, 1.0,
                                                                        true));
    EXPECT_EQ("CreatePlayList_templateEDLUser_CJSON::Error - no playListObject argument supplied\n"
              "CreatePlayList_templateEDLUser_CJSON::Error - invalid playList propery argument\n",
              testing::internal::GetCapturedStdout());
}

}  // namespace

namespace {

TEST(EditListEntries, TitleStyleAndPlacementFollowTheDocumentsFrame) {
    const Format f;  // 320x240
    Reading r = readDocument(videoTrackDocument(R"({"version":1,"type":"title","playback_duration_seconds":2,
        "title_string":"Hello","template_restriction":"replacement_required","title_name":"Opening",
        "explicit_color_backplate_normalized":[0,0,1,0.5],"render_explicit_color_backplate":"true",
        "origin":{"x_normalized":0.5,"y_normalized":0.25},
        "string_attribute":{"full_string":{"version":1,"font_name":"Arial-Black","height_normalized":0.5,
          "color_normalized":[0.125,0.25,0.5,1],"outline_width_normalized":0.1}}})",
                                                true),
                             f);
    ASSERT_NE(nullptr, r.board) << r.printed;
    withVisual(*r.board, 0, 0, [](TRMediaPlayerPlayListEntryVisual* e) {
        auto* title = dynamic_cast<TRMediaPlayerPlayListEntryVisualTitle*>(e);
        // The cast gives null for any other kind of entry; the assertion then leaves the lambda
        // before the pointer is used.
        ASSERT_NE(nullptr, title);
        int32_t restriction = 0;
        title->getTemplateRestriction(&restriction);
        // The name "replacement_required" has become its number, 2.
        EXPECT_EQ(2, restriction);
        EXPECT_TRUE(title->getRenderBackplate());
        double red, green, blue, alpha;
        title->getBackplateColor(&red, &green, &blue, &alpha);
        // The backplate is blue first like the other entry colours: [0,0,1,0.5] has its 1 in the
        // third place, which is red.
        EXPECT_EQ(1.0, red);
        EXPECT_EQ(0.5, alpha);
        double x = 0, y = 0;
        title->getOrigin(&x, &y);
        // Normalized positions are scaled by the frame: 0.5 of 320 is 160 across, 0.25 of 240 is
        // 60 down.
        EXPECT_EQ(160.0, x);
        EXPECT_EQ(60.0, y);
        uint32_t frames = 0;
        title->getNumFrames(&frames);
        // Two seconds at 30 frames per second.
        EXPECT_EQ(60u, frames);
        TRMediaPlayerStringAttribute style;
        title->getStringAttribute(&style);
        // The style keeps its values in maps, and a full_string block is stored under this one
        // key. The at() calls throw if a value was not set, which also fails the test.
        const uint32_t all = TRMediaPlayerStringAttribute::kWholeText;
        std::string file;
        // The file is looked up rather than written down, because its path depends on the machine.
        // The style has to carry both, the file found and the name as the document gave it.
        ASSERT_TRUE(lookupTitleFontFile("Arial-Black", &file));
        EXPECT_EQ(file, style.fontNameMap().at(all));
        EXPECT_EQ("Arial-Black", style.osSpecificFontTokenMap().at(all));
        // Text height is a share of the frame height: 0.5 of 240 is 120.
        EXPECT_EQ(120.0f, style.heightMap().at(all));
        // The outline is a share of the text height, not of the frame: 0.1 of 120 is 12, where the
        // frame would give 24. The tolerant comparison is needed since 0.1 has no exact binary
        // form.
        EXPECT_FLOAT_EQ(12.0f, style.outlineWidthMap().at(all));
        // Blue first again: [0.125,0.25,0.5,1] has red in the third place and blue in the first.
        EXPECT_EQ(0.5f, style.colorMap().at(all).red);
        EXPECT_EQ(0.125f, style.colorMap().at(all).blue);
    });
    EXPECT_EQ(1u, audibleEntries(*r.board, 0));  // its silence
}

// One track holds a clip with sound, a clip without sound played at double speed, and a card. The
// attached audio track has to follow the picture track entry by entry, so the same index on both
// means the same piece of the document.
TEST(EditListEntries, SoundOfClipsTransitionsAndGainRamps) {
    REQUIRE_STORY_MEDIA();
    Reading r = readDocument(videoTrackDocument(R"({"version":1,"type":"video","file_path":"$CLIP10",
        "point_in_seconds":0,"playback_duration_seconds":4,
        "transition":{"version":1,"type":"dissolve","duration_seconds":0.5},
        "channel_mapped_ramped_audio_gain":{"version":1,"channels":{"0":[
          {"version":1,"node_position_seconds":0,"node_gain_factor":0},
          {"version":1,"node_position_seconds":5,"node_gain_factor":1}]}}},
      {"version":1,"type":"video","file_path":"$WIDE","point_in_seconds":0,"playback_duration_seconds":1,
        "speed_factor":2,"audio_fade_in_duration_seconds":0.5}, )" + std::string(kCard) + "}",
                                                true));
    ASSERT_NE(nullptr, r.board) << r.printed;
    // Entries of both kinds are held as raw pointers at the same time, so both locks are taken
    // first and let go at the end in reverse order.
    r.board->LockVisualTracks();
    r.board->LockAudibleTracks();
    TRMediaPlayerPlayListEntryVisual* first = r.board->GetPlayListEntryVisual(0, 0);
    TRMediaPlayerPlayListEntryAudible* sound = r.board->GetPlayListEntryAudible(0, 0);
    TRMediaPlayerPlayListEntryAudible* silence = r.board->GetPlayListEntryAudible(0, 1);
    ASSERT_TRUE(first && sound && silence);
    EXPECT_TRUE(first->hasTransition());
    // The document names the dissolve once, on the video entry; it has to reach the sound that
    // belongs to it as well.
    EXPECT_TRUE(sound->hasTransition());
    EXPECT_EQ(TRMediaPlayerPlayListEntry::kClipAudio, sound->getEntryType());
    TRMediaPlayerChannelMappedNormalizedRampCollection gains;
    sound->getRampedGain(&gains);
    double gain = -1;
    // Positions are normalized to the clip's 10 seconds, not to the 4 that are played. The node at
    // 5 s sits at 0.5 with gain 1, so 0.25 is 2.5 s, halfway up from 0, and gives 0.5.
    EXPECT_EQ(kTROk, gains.evaluate(0, 0.25, &gain));
    EXPECT_NEAR(0.5, gain, 1e-9);  // 5 s of the 10 s clip is the ramp's middle
    // The clip without sound carries a silence timed like its picture.
    EXPECT_EQ(TRMediaPlayerPlayListEntry::kSilence, silence->getEntryType());
    // Both variables receive an out point: "in" that of the picture at index 1, "out" that of its
    // silence.
    double in = -1, out = -1;
    silence->getPointOut(&out);
    r.board->GetPlayListEntryVisual(0, 1)->getPointOut(&in);
    EXPECT_EQ(in, out);
    r.board->UnlockAudibleTracks();
    r.board->UnlockVisualTracks();
}

// A clip whose sound is there but cannot be read is no silent clip: the
// reading ends, where a clip without sound gets its silence (above).
TEST(EditListEntries, AClipWhoseSoundCannotBeMadeEndsTheReading) {
    REQUIRE_STORY_MEDIA();
    // Works on a copy, so that one function can be replaced while the others keep doing their work
    // and the shared table stays as it was.
    TRMediaServices unreadableSound = *trMediaServices();
    // Returns an error without touching the list. That differs from succeeding with an empty list,
    // which would describe a clip that has no sound.
    unreadableSound.probeAudioTracks = [](const std::string&, std::vector<AudioTrackInfo>*) { return kTRCannotOpen; };
    // Hands over the address of a local, so it has to be taken out again before the test returns.
    // No assertion stands in between that could end the test early.
    trSetMediaServices(&unreadableSound);
    Reading r = readDocument(videoTrackDocument(std::string(kClip) + "}", true));
    // Restoring comes before the checks, so a failing check cannot leave the stub in place. After
    // the reset, installEntryMediaServices puts the usual services back for later tests.
    trSetMediaServices(nullptr);
    installEntryMediaServices();
    EXPECT_EQ(nullptr, r.board);
    // Searches for this one line and allows others around it, because the reader may report the
    // same failure on several levels. The entry index in the text shows that the first entry
    // caused it.
    EXPECT_NE(std::string::npos, r.printed.find("Error in VideoTracks::Track::0 entryIndex:0 - total failure in dealing "
                                                "with audio component of file.\n"))
        << r.printed;
}

}  // namespace
