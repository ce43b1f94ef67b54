#include "kavex_media_fixtures.h"

#include <cstdio>

#include "quicktime/movie_atoms.h"
#include "quicktime/user_data.h"
#include "testsupport/media/kxmf_fixtures.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

namespace kavextest {

bool cameraChapter(const std::string& path, double seconds, uint32_t creation1904,
                   const std::vector<uint32_t>& tagsMs, size_t padBytes) {
    const std::string clip = kzmedia::cameraClip(seconds);
    if (clip.empty() || !kztest::writeFile(path, kztest::readFile(clip)))
        return false;
    const bool rewritten = kzmedia::rewriteMovie(path, "", [&](TessarinQuickTime64Atom::MovieAtom& movie, uint64_t) {
        movie.MovieHeader.CreationTime = creation1904;
        TessarinQuickTime64Atom::UserDataAtom udta =
            movie.UserData ? *movie.UserData : TessarinQuickTime64Atom::UserDataAtom();
        if (!tagsMs.empty()) {
            std::string entries;
            for (uint32_t t : tagsMs)
                entries += kzmedia::lumitagEntry(t, "MANL");
            const std::string block = kzmedia::devcItem(
                kzmedia::kxmfItem("LTMT", 'L', 36, static_cast<uint16_t>(tagsMs.size()), entries));
            udta.KXMF = TessarinQuickTime64Atom::CopyPtr<TessarinQuickTime64Atom::KavexKXMFAtom>(
                new TessarinQuickTime64Atom::KavexKXMFAtom);
            udta.KXMF->setPayload(std::vector<uint8_t>(block.begin(), block.end()));
        }
        movie.setUserData(udta);
    });
    if (!rewritten)
        return false;
    if (padBytes == 0)
        return true;
    const std::string pad = path + ".pad";
    kztest::runCommand({"sh", "-c", "head -c " + std::to_string(padBytes) + " /dev/urandom > '" + pad + "'"});
    const bool ok = kztest::writeFile(path, kztest::readFile(path) + kzmedia::atom("free", kztest::readFile(pad)));
    std::remove(pad.c_str());
    return ok;
}

}  // namespace kavextest
