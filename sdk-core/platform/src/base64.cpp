#include "sdk-core/platform/base64.h"

#include <utility>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Checks the whole text before anything is written, so a refused text leaves the buffer as it was.
bool wellFormed(const std::string& text) {
    size_t n = text.size();
    if (n % 4 != 0) return false;
    size_t pad = 0;
    if (n >= 1 && text[n - 1] == '=') ++pad;
    if (n >= 2 && text[n - 2] == '=') ++pad;
    if (pad == 1 && text[n - 1] != '=') return false;
    for (size_t i = 0; i < n - pad; ++i)
        if (sextet(static_cast<unsigned char>(text[i])) < 0) return false;
    return true;
}

}  // namespace

std::string base64Encode(const unsigned char* bytes, size_t count) {
    std::string out;
    if (!bytes || count == 0) return out;
    out.reserve((count + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    size_t rest = count - i;
    if (rest) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (rest == 2) v |= uint32_t(bytes[i + 1]) << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string base64Encode(const std::string& bytes) {
    return base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

size_t base64DecodedLength(const std::string& text) {
    size_t n = text.size() / 4 * 3 + (text.size() % 4) * 3 / 4;
    size_t pad = 0;
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "==") == 0)
        pad = 2;
    else if (!text.empty() && text.back() == '=')
        pad = 1;
    // "=" and "==" alone would go below zero and ask for an impossible buffer.
    return n > pad ? n - pad : 0;
}

bool base64Decode(const std::string& text, unsigned char* buffer, size_t capacity) {
    if (!wellFormed(text)) return false;
    size_t need = base64DecodedLength(text);
    if (capacity < need || (need && !buffer)) return false;
    size_t w = 0;
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t v = 0;
        int chars = 0;
        for (int k = 0; k < 4; ++k) {
            int s = sextet(static_cast<unsigned char>(text[i + k]));
            if (s >= 0) {
                v |= uint32_t(s) << (18 - 6 * k);
                ++chars;
            }
        }
        // chars is 4, or 3 / 2 for a padded last group; every write stays below need.
        buffer[w++] = (v >> 16) & 0xFF;
        if (chars >= 3) buffer[w++] = (v >> 8) & 0xFF;
        if (chars == 4) buffer[w++] = v & 0xFF;
    }
    return true;
}

bool base64Decode(const std::string& text, std::vector<uint8_t>* out) {
    // Checked before sizing, so a damaged text never asks for a buffer of its claimed length.
    if (!out || !wellFormed(text)) return false;
    std::vector<uint8_t> bytes(base64DecodedLength(text));
    if (!base64Decode(text, bytes.data(), bytes.size())) return false;
    *out = std::move(bytes);
    return true;
}
