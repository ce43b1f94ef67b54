#pragma once
// What a window really shows, read by an outside X client (import), and media
// whose pictures say where they came from: a clip or a photo whose four
// quarters are flat colours, the top-left one its own per frame and the other
// three fixed, so the quarters' colours seen on the screen name the frame
// shown and also show it the right way up and round. What each frame holds is
// read back with ffmpeg's own decoder, never assumed.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "testsupport/xvfb/xvfb_application.h"

namespace pageview {

// What a window shows, read by import; null when that fails.
inline QImage windowPicture(uintptr_t window, const std::string& file) {
    if (kztest::xvfbCommand({"import", "-window", std::to_string(window), file}).exitCode != 0) return {};
    return QImage(QString::fromStdString(file));
}

// One picture of the file at the time, as PNG, at the size given ("width:height"; empty: its own).
inline bool grabFrame(const std::string& file, double seconds, const std::string& png, const std::string& size = "") {
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-ss", std::to_string(seconds), "-i", file,
                                  "-frames:v", "1"};
    if (!size.empty()) argv.insert(argv.end(), {"-vf", "scale=" + size});
    argv.push_back(png);
    return kztest::runCommand(argv).exitCode == 0;
}

// Where a picture of that size lies when fitted into the area with bars around it, centred.
inline QRect fitted(const QSize& picture, const QSize& area) {
    const QSize size = picture.scaled(area, Qt::KeepAspectRatio);
    return QRect((area.width() - size.width()) / 2, (area.height() - size.height()) / 2, size.width(), size.height());
}

// The share of the rectangle's pixels with a channel above 100: a dark page or black bars have none.
inline double brightShare(const QImage& image, const QRect& rect) {
    long bright = 0, n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (!image.valid(x, y)) continue;
            const QRgb p = image.pixel(x, y);
            bright += std::max({qRed(p), qGreen(p), qBlue(p)}) > 100;
            ++n;
        }
    return n ? double(bright) / double(n) : 0;
}

// Top-left, top-right, bottom-left, bottom-right.
using Quarters = std::array<QColor, 4>;

inline std::string describe(const Quarters& q) {
    std::string out;
    for (const QColor& c : q)
        out += "(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) + ")";
    return out;
}

// The largest difference of one channel between two sets of quarters.
inline int distance(const Quarters& a, const Quarters& b) {
    int d = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int v : {a[i].red() - b[i].red(), a[i].green() - b[i].green(), a[i].blue() - b[i].blue()})
            d = std::max(d, std::abs(v));
    return d;
}

// The mean colours of the middle halves of the picture's quarters (the middles keep away from the
// edges, where scaling and chroma subsampling blend neighbours).
inline Quarters quartersOf(const QImage& image, const QRect& picture) {
    Quarters out;
    const int qw = picture.width() / 2, qh = picture.height() / 2;
    for (int q = 0; q < 4; ++q) {
        const QRect middle(picture.x() + (q % 2) * qw + qw / 4, picture.y() + (q / 2) * qh + qh / 4, qw / 2, qh / 2);
        long sum[3] = {0, 0, 0}, n = 0;
        for (int y = middle.top(); y <= middle.bottom(); ++y)
            for (int x = middle.left(); x <= middle.right(); ++x) {
                if (!image.valid(x, y)) continue;
                const QRgb p = image.pixel(x, y);
                sum[0] += qRed(p);
                sum[1] += qGreen(p);
                sum[2] += qBlue(p);
                ++n;
            }
        out[size_t(q)] = n ? QColor(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)) : QColor(0, 0, 0);
    }
    return out;
}

class CodedMedia {
public:
    // ffmpeg's and the engine's or the web view's colour conversions and scalers round apart by a
    // few steps; the frames' codes lie 45 apart.
    static constexpr int kTolerance = 20;

    // An H.264 clip (BT.709) with an AAC tone, width by height at the rate ("30000/1001") for
    // seconds; frames past the 125th repeat the codes. Its frames take the codes from firstCode on,
    // so that a later chapter of a recording goes on where the one before it ended.
    static CodedMedia clip(const std::string& path, int width, int height, const std::string& rate, double seconds,
                           int firstCode = 0) {
        const std::string sound = "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds);
        const std::string video = source(width, height, rate, seconds, firstCode) +
                                  ",scale=out_color_matrix=bt709:out_range=tv,format=yuv420p";
        return CodedMedia(path, width, height,
                          {"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", sound, "-c:a", "aac", "-b:a", "64k",
                           "-shortest", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "10", "-colorspace", "bt709",
                           "-color_primaries", "bt709", "-color_trc", "bt709", "-movflags", "+faststart"});
    }
    // A JPEG photo (the JFIF matrix and range): the clip's first frame.
    static CodedMedia photo(const std::string& path, int width, int height) {
        return CodedMedia(path, width, height,
                          {"-f", "lavfi", "-i", source(width, height, "1", 1) + ",format=yuvj444p", "-frames:v", "1",
                           "-q:v", "2"});
    }

    // A file made elsewhere (an export of coded media), its frames read as ffmpeg decodes them.
    static CodedMedia read(const std::string& path, int width, int height) {
        CodedMedia m(path, width, height, {});
        return m;
    }

    // Whether ffmpeg made the file and read its frames back.
    bool made() const { return !m_frames.empty(); }
    const std::string& path() const { return m_path; }
    QSize size() const { return m_size; }
    int frameCount() const { return int(m_frames.size()); }
    const Quarters& frame(int i) const { return m_frames.at(size_t(i)); }

    // The frame the quarters seen on the screen come from: the nearest of all, and how near it is
    // (largest channel difference); -1 without frames.
    int nearest(const Quarters& seen, int* howNear) const {
        int best = -1, bestDistance = 256;
        for (int i = 0; i < frameCount(); ++i) {
            const int d = distance(seen, m_frames[size_t(i)]);
            if (d < bestDistance) best = i, bestDistance = d;
        }
        if (howNear) *howNear = bestDistance;
        return best;
    }

private:
    // The coded frames, in RGB.
    static std::string source(int width, int height, const std::string& rate, double seconds, int firstCode = 0) {
        // Five levels a channel give 125 codes.
        auto channel = [firstCode](int divisor, int topRight, int bottomLeft, int bottomRight) {
            const std::string own =
                "(30+45*mod(floor((N+" + std::to_string(firstCode) + ")/" + std::to_string(divisor) + "),5))";
            return "if(lt(Y,H/2),if(lt(X,W/2)," + own + "," + std::to_string(topRight) + "),if(lt(X,W/2)," +
                   std::to_string(bottomLeft) + "," + std::to_string(bottomRight) + "))";
        };
        // geq works out every pixel, which takes minutes of processor time for a large picture: it codes
        // a 2 by 2 picture, whose pixels are then grown into the quarters (the same frames, pixel for pixel).
        const std::string left = std::to_string((width + 1) / 2), right = std::to_string(width / 2);
        const std::string top = std::to_string((height + 1) / 2), bottom = std::to_string(height / 2);
        const auto quarter = [](const char* in, const char* at, const std::string& w, const std::string& h,
                                const char* out) {
            return std::string("[") + in + "]crop=1:1:" + at + ",scale=" + w + ":" + h + ":flags=neighbor[" + out + "];";
        };
        return "color=c=black:s=2x2:r=" + rate + ":d=" + std::to_string(seconds) + ",format=gbrp,geq=r='" +
               channel(1, 235, 20, 40) + "':g='" + channel(5, 235, 200, 60) + "':b='" + channel(25, 235, 60, 220) +
               "',split=4[tl][tr][bl][br];" + quarter("tl", "0:0", left, top, "a") + quarter("tr", "1:0", right, top, "b") +
               quarter("bl", "0:1", left, bottom, "c") + quarter("br", "1:1", right, bottom, "d") +
               "[a][b]hstack[upper];[c][d]hstack[lower];[upper][lower]vstack,setsar=1";
    }

    CodedMedia(const std::string& path, int width, int height, const std::vector<std::string>& make)
        : m_path(path), m_size(width, height) {
        if (make.empty()) {
            readFrames();
            return;
        }
        std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
        argv.insert(argv.end(), make.begin(), make.end());
        argv.push_back(path);
        if (kztest::runCommand(argv).exitCode == 0) readFrames();
    }

    // Each frame as ffmpeg decodes it, shrunk to its four quarters' means; in RGB, as shrinking the
    // subsampled chroma would blend the quarters.
    void readFrames() {
        const std::string raw = m_path + ".quarters.rgb";
        if (kztest::runCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", m_path, "-vf",
                                "format=rgb24,scale=2:2:flags=area", "-f", "rawvideo", "-pix_fmt", "rgb24", raw})
                .exitCode != 0)
            return;
        std::ifstream in(raw, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t at = 0; at + 12 <= bytes.size(); at += 12) {
            Quarters q;
            for (size_t i = 0; i < 4; ++i)
                q[i] = QColor(uint8_t(bytes[at + 3 * i]), uint8_t(bytes[at + 3 * i + 1]), uint8_t(bytes[at + 3 * i + 2]));
            m_frames.push_back(q);
        }
    }

    std::string m_path;
    QSize m_size;
    std::vector<Quarters> m_frames;
};

// A camera's recording split into chapter files in one folder: KAVX0001.MP4, then KX010001.MP4 and
// on, each a coded clip of the same size and rate whose codes go on from the chapter before, so that a
// frame seen names its place in the whole recording.
class CodedRecording {
public:
    CodedRecording(const std::string& folder, int width, int height, const std::string& rate,
                   const std::vector<double>& seconds) {
        int first = 0;
        for (size_t i = 0; i < seconds.size(); ++i) {
            char name[16];
            std::snprintf(name, sizeof name, i == 0 ? "KAVX0001.MP4" : "KX%02zu0001.MP4", i);
            m_chapters.push_back(CodedMedia::clip(folder + "/" + name, width, height, rate, seconds[i], first));
            first += m_chapters.back().frameCount();
        }
    }
    bool made() const {
        return !m_chapters.empty() &&
               std::all_of(m_chapters.begin(), m_chapters.end(), [](const CodedMedia& c) { return c.made(); });
    }
    // The first chapter's file: the library knows the recording by it.
    const std::string& path() const { return m_chapters.front().path(); }
    const CodedMedia& chapter(size_t i) const { return m_chapters.at(i); }
    QSize size() const { return m_chapters.front().size(); }
    int frameCount() const {
        int n = 0;
        for (const CodedMedia& c : m_chapters) n += c.frameCount();
        return n;
    }
    const Quarters& frame(int i) const {
        for (const CodedMedia& c : m_chapters) {
            if (i < c.frameCount()) return c.frame(i);
            i -= c.frameCount();
        }
        return m_chapters.back().frame(m_chapters.back().frameCount() - 1);
    }
    int nearest(const Quarters& seen, int* howNear) const {
        int best = -1, bestDistance = 256;
        for (int i = 0; i < frameCount(); ++i) {
            const int d = distance(seen, frame(i));
            if (d < bestDistance) best = i, bestDistance = d;
        }
        if (howNear) *howNear = bestDistance;
        return best;
    }

private:
    std::vector<CodedMedia> m_chapters;
};

}  // namespace pageview
