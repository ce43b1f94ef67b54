// The pruning and grouping of a folder indexing run: RemoveDuplicateFiles over
// 100,000 files against 100,000 library records (half of them held), beside
// `sort | comm -23` of the same two lists; and GroupSubtypeFromSequence for
// every photo of a 1,000-photo folder with the counts kept per folder, beside
// one `find` of the folder per photo.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "app-desktop/mediafolderservice/camera_files.h"
#include "app-desktop/mediafolderservice/media_folder.h"
#include "testsupport/testsupport.h"

namespace {

// Times two steps of folder indexing, removing files the library already holds and grouping photos
// by the number in their names, each beside shell tools doing similar work. The inputs are built
// once in function-level statics and shared by a benchmark and its counterpart, so setup stays
// outside the timed loops. The first pair needs only names, kept both as objects and as text
// files, while the second needs real photos on disk.
constexpr int kFiles = 100000;
constexpr int kPhotos = 1000;

struct Lists {
    kztest::TempDir dir;
    std::vector<KavexFileURI> files;
    std::vector<KXMessageBus::KXSerializableMedia> records;
    Lists() {
        std::string fileText, urlText;
        for (int i = 0; i < kFiles; ++i) {
            char name[64];
            // File 4 is named /media/card/DCIM/004/KAVX00004.MP4. Its record below has the same
            // path, while record 5 sits under /media/old and matches no file, so 50,000 files
            // should be left.
            std::snprintf(name, sizeof name, "/media/card/DCIM/%03d/KAVX%05d.MP4", i % 100, i);
            files.push_back(makeFileURI(name));
            fileText += std::string(name) + "\n";
            // Every second file held; the other records name files elsewhere.
            std::snprintf(name, sizeof name, "/media/%s/DCIM/%03d/KAVX%05d.MP4", i % 2 ? "old" : "card", i % 100, i);
            records.emplace_back();
            records.back().setUrl(name);
            urlText += std::string(name) + "\n";
        }
        kztest::writeFile(dir.file("files"), fileText);
        kztest::writeFile(dir.file("urls"), urlText);
    }
};

Lists& lists() {
    static Lists l;
    return l;
}

void BM_RemoveDuplicateFiles(benchmark::State& state) {
    Lists& l = lists();
    for (auto _ : state) benchmark::DoNotOptimize(MediaFolder_Win::RemoveDuplicateFiles(nullptr, l.records, l.files));
}
BENCHMARK(BM_RemoveDuplicateFiles)->Unit(benchmark::kMillisecond);

void BM_SortComm(benchmark::State& state) {
    Lists& l = lists();
    // comm -23 keeps the lines found only in the first list and needs both sorted. The <( ) form
    // is a bash feature, so the command runs under bash and not sh.
    const std::string script = "LC_ALL=C comm -23 <(sort " + l.dir.file("files") + ") <(sort " + l.dir.file("urls") +
                               ") | wc -l";
    for (auto _ : state) benchmark::DoNotOptimize(kztest::runCommand({"bash", "-c", script}));
}
BENCHMARK(BM_SortComm)->Unit(benchmark::kMillisecond);

struct PhotoFolder {
    kztest::TempDir dir;
    std::vector<KavexFileURI> photos;
    PhotoFolder() {
        for (int i = 0; i < kPhotos; ++i) {
            char name[32];
            // Photo 57 becomes K0050008.JPG: 57 / 10 = 5 and 57 % 10 + 1 = 8. Each of the 100
            // three-digit groups therefore holds ten photos, numbered 0001 to 0010.
            std::snprintf(name, sizeof name, "/K%03d%04d.JPG", i / 10, i % 10 + 1);
            kztest::writeFile(dir.path() + name, "x");
            photos.push_back(makeFileURI(dir.path() + name));
        }
    }
};

PhotoFolder& photoFolder() {
    static PhotoFolder f;
    return f;
}

void BM_GroupSubtypeCounted(benchmark::State& state) {
    PhotoFolder& f = photoFolder();
    for (auto _ : state) {
        // Made anew for each pass and shared by all photos within it, so the cost of filling it is
        // part of every measurement.
        SequenceCounts counts;
        for (const KavexFileURI& photo : f.photos)
            benchmark::DoNotOptimize(MediaFolder_Win::GroupSubtypeFromSequence(photo, MediaFolder_Win::GetSequenceNumber(photo->getAbsolutePath()), &counts));
    }
}
BENCHMARK(BM_GroupSubtypeCounted)->Unit(benchmark::kMillisecond);

void BM_FindPerPhoto(benchmark::State& state) {
    PhotoFolder& f = photoFolder();
    for (auto _ : state) {
        for (const KavexFileURI& photo : f.photos) {
            const std::string sequence = MediaFolder_Win::GetSequenceNumber(photo->getAbsolutePath());
            // The quantity to beat: a process start and a scan of the whole folder for every
            // photo, 1,000 of them in a pass.
            benchmark::DoNotOptimize(kztest::runCommand({"find", f.dir.path(), "-name", "K" + sequence + "*"}));
        }
    }
}
BENCHMARK(BM_FindPerPhoto)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
