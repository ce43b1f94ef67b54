#include "engine/render/image/guid.h"

#include <pthread.h>
#include <sys/random.h>
#include <uuid/uuid.h>

#include <atomic>
#include <mutex>
#include <random>

#include <cstring>

namespace {

// uuid_t holds the identifier in text order (big-endian fields).
TRGuidValue guidFromUuid(const uuid_t u) {
    TRGuidValue g;
    g.data1 = uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | uint32_t(u[3]);
    g.data2 = uint16_t(u[4] << 8 | u[5]);
    g.data3 = uint16_t(u[6] << 8 | u[7]);
    std::memcpy(g.data4, u + 8, 8);
    return g;
}

void guidToUuid(const TRGuidValue& g, uuid_t u) {
    u[0] = uint8_t(g.data1 >> 24), u[1] = uint8_t(g.data1 >> 16), u[2] = uint8_t(g.data1 >> 8), u[3] = uint8_t(g.data1);
    u[4] = uint8_t(g.data2 >> 8), u[5] = uint8_t(g.data2);
    u[6] = uint8_t(g.data3 >> 8), u[7] = uint8_t(g.data3);
    std::memcpy(u + 8, g.data4, 8);
}

// Bumped in a forked child so that its generators reseed instead of
// repeating the parent's sequence.
std::atomic<uint32_t> g_forkEpoch{1};

void bumpForkEpoch() { g_forkEpoch.fetch_add(1); }

// xoshiro256**: four words of state, 64 good bits per step.
struct FastGuidGenerator {
    uint64_t s[4] = {};
    uint32_t epoch = 0;

    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    void seed() {
        static std::once_flag atforkOnce;
        std::call_once(atforkOnce, [] { pthread_atfork(nullptr, nullptr, bumpForkEpoch); });
        epoch = g_forkEpoch.load();
        if (getrandom(s, sizeof s, 0) != ssize_t(sizeof s)) {
            // No entropy call: fall back to the library generator's seed.
            std::random_device rd;
            for (uint64_t& w : s) w = (uint64_t(rd()) << 32) ^ rd();
        }
        if (!(s[0] | s[1] | s[2] | s[3])) s[0] = 1;
    }

    uint64_t next() {
        if (epoch != g_forkEpoch.load(std::memory_order_relaxed)) seed();
        const uint64_t result = rotl(s[1] * 5, 7) * 9;
        const uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return result;
    }
};

}  // namespace

TRGuidValue generateFastGuidValue() {
    thread_local FastGuidGenerator generator;
    uuid_t u;
    const uint64_t a = generator.next(), b = generator.next();
    for (int i = 0; i < 8; ++i) {
        u[i] = uint8_t(a >> (8 * i));
        u[8 + i] = uint8_t(b >> (8 * i));
    }
    u[6] = uint8_t((u[6] & 0x0f) | 0x40);  // version 4
    u[8] = uint8_t((u[8] & 0x3f) | 0x80);  // RFC 4122 variant
    return guidFromUuid(u);
}

bool operator==(const TRGuidValue& a, const TRGuidValue& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

TRGuidValue generateGuidValue() {
    uuid_t u;
    uuid_generate_random(u);
    return guidFromUuid(u);
}

std::string guidValueToText(const TRGuidValue& value) {
    uuid_t u;
    guidToUuid(value, u);
    char text[37] = {};
    uuid_unparse_upper(u, text);
    return text;
}

bool guidValueFromText(const std::string& text, TRGuidValue* out) {
    *out = TRGuidValue{};
    // uuid_parse reads 36 characters and ignores what follows, so the length
    // is checked first.
    if (text.size() != 36) return false;
    uuid_t u;
    if (uuid_parse(text.c_str(), u) != 0) return false;
    *out = guidFromUuid(u);
    return true;
}
