/*
 * Turns JSON text into a tree of JsonItem nodes and prints such a tree back, tabbed or compact.
 * Reading goes through jsonParse, whose parser descends recursively, gives null at the first error
 * and keeps the reason. Large integers stay exact in 64-bit items, while other numbers are
 * doubles. Bytes that are not UTF-8 are written as the characters U+F780 to U+F7FF and turned back
 * when a string is read, so printing and parsing must keep the same mapping. No state is shared
 * between calls.
 */
#include "sdk-core/msgbus/json.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

namespace KXMessageBus {

namespace {

// Folds just A to Z, independent of the locale; bytes of other letters must match exactly. The
// length is compared first, so b needs no terminating NUL.
bool sameNameIgnoringCase(const std::string& a, const char* b, size_t length) {
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Literals above this magnitude without fraction or exponent become exact 64-bit items.
constexpr uint64_t kPlainIntegerLimit = 4294967295ULL;

}  // namespace

std::unique_ptr<JsonItem> JsonItem::makeString(std::string text) {
    auto item = std::make_unique<JsonItem>(JsonKind::String);
    // A text travels up to its first NUL byte.
    size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    item->m_text = std::move(text);
    return item;
}

std::unique_ptr<JsonItem> JsonItem::makeNumber(double value) {
    auto item = std::make_unique<JsonItem>(JsonKind::Number);
    item->m_number = value;
    return item;
}

// Keeps all digits of a value that a double would round: 9007199254740993 would come back from a
// double as 9007199254740992.
std::unique_ptr<JsonItem> JsonItem::makeInt64(int64_t value) {
    auto item = std::make_unique<JsonItem>(JsonKind::Int64);
    item->m_int64 = value;
    return item;
}

std::unique_ptr<JsonItem> JsonItem::makeBool(bool value) {
    return std::make_unique<JsonItem>(value ? JsonKind::True : JsonKind::False);
}

int64_t JsonItem::integer() const {
    if (m_kind == JsonKind::Int64)
        return m_int64;
    double v = m_number;
    // Converting NaN or an out-of-range double to an integer is undefined behaviour, so these
    // cases are settled before the cast.
    if (std::isnan(v))
        return 0;
    // The cast drops the fraction, so a value just short of an integer is nudged over it: 2.995
    // becomes 3.005 and gives 3, while 2.5 becomes 2.51 and still gives 2. Zero becomes -0.01,
    // which truncates to 0.
    v = v > 0 ? v + 0.01 : v - 0.01;
    // As a double this constant rounds up to 2^63, the first value that does not fit, hence the
    // comparison with >=.
    if (v >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// Searches in document order, so the first of several equal names wins: with "ID": 1 before "id":
// 2, looking for "id" gives 1. The result still belongs to this item.
const JsonItem* JsonItem::find(const char* name, size_t length) const {
    for (const auto& c : m_children)
        if (sameNameIgnoringCase(c->m_name, name, length))
            return c.get();
    return nullptr;
}

// Takes ownership and overwrites any name the item had. An equal name is appended rather than
// replaced, and find then keeps returning the earlier one. The returned pointer survives later
// adds, because the list moves owning pointers and not the items.
JsonItem* JsonItem::add(std::string name, std::unique_ptr<JsonItem> item) {
    if (!item)
        return nullptr;
    item->m_name = std::move(name);
    m_children.push_back(std::move(item));
    return m_children.back().get();
}

// Walks once over the range from m_p to m_end. The text need not end in a NUL, so every read has
// to be preceded by a comparison with m_end. After a null result the position is somewhere inside
// the text and parsing cannot go on.
class JsonParser {
public:
    JsonParser(const char* p, const char* end) : m_p(p), m_end(end) {}

    // depth is the number of containers around the value. An outermost array is parsed with depth
    // 1, so kJsonMaxDepth nested containers are accepted and one more is refused.
    std::unique_ptr<JsonItem> parseValue(int depth) {
        skipSpace();
        if (m_p >= m_end)
            return fail("unexpected end of text");
        switch (*m_p) {
        case '{':
            return parseObject(depth + 1);
        case '[':
            return parseArray(depth + 1);
        case '"': {
            auto item = std::make_unique<JsonItem>(JsonKind::String);
            if (!parseString(&item->m_text))
                return nullptr;
            return item;
        }
        case 't':
            return literal("true", JsonKind::True);
        case 'f':
            return literal("false", JsonKind::False);
        case 'n':
            return literal("null", JsonKind::Null);
        default:
            // A number starts with a minus or a digit, so "+1" and ".5" end as an unexpected
            // character.
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'))
                return parseNumber();
            return fail("unexpected character");
        }
    }

    // Takes every byte up to 32 as space, more than the four characters JSON names. Without the
    // unsigned cast, bytes from 0x80 up could be negative and be skipped too.
    void skipSpace() {
        while (m_p < m_end && static_cast<unsigned char>(*m_p) <= 32)
            ++m_p;
    }

    std::string error;

private:
    // Keeps the first reason, which is the innermost and most exact one. The null return lets
    // callers fail in one statement, whichever item they were building.
    std::unique_ptr<JsonItem> fail(const char* why) {
        if (error.empty())
            error = why;
        return nullptr;
    }

    std::unique_ptr<JsonItem> literal(const char* word, JsonKind kind) {
        size_t n = std::strlen(word);
        // The remaining length is tested first so that memcmp stays inside the text. What follows
        // the word is left to the caller: in an array, "truex" fails at the x, where a comma or
        // bracket is expected.
        if (static_cast<size_t>(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0)
            return fail("bad literal");
        m_p += n;
        return std::make_unique<JsonItem>(kind);
    }

    // Checks the grammar by hand and converts afterwards, because strtod alone would also accept
    // forms such as hexadecimal or "inf". Each part needs at least one digit: "-", "1." and "1e"
    // are all bad numbers.
    std::unique_ptr<JsonItem> parseNumber() {
        const char* start = m_p;
        bool negative = false;
        if (*m_p == '-') {
            negative = true;
            ++m_p;
        }
        const char* digits = m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
        if (m_p == digits)
            return fail("bad number");
        bool integral = true;
        if (m_p < m_end && *m_p == '.') {
            integral = false;
            ++m_p;
            const char* frac = m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            if (m_p == frac)
                return fail("bad number");
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            // An exponent makes the literal a plain number even when its value is whole, so 1e10
            // becomes a double and not a 64-bit item.
            integral = false;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            const char* exp = m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            if (m_p == exp)
                return fail("bad number");
        }
        // Integer literals beyond 2^32 - 1 either way become exact 64-bit items.
        // A plain number for the negative ones would round them: a 64-bit id
        // (an alert's is random bits) written as a signed number would come
        // back as another id.
        if (integral) {
            uint64_t magnitude = 0;
            bool overflow = false;
            for (const char* d = digits; d < m_p; ++d) {
                uint64_t digit = static_cast<uint64_t>(*d - '0');
                // Tests before multiplying, since unsigned overflow would wrap unnoticed. The
                // maximum is 18446744073709551615: after 1844674407370955161 a further digit 5
                // still fits, a 6 does not.
                if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
                    overflow = true;
                    break;
                }
                magnitude = magnitude * 10 + digit;
            }
            // The negative side reaches one further: -9223372036854775808 stays exact, while the
            // same digits without the minus fall through to a double. The negation below is done
            // in unsigned arithmetic because the positive form of that value does not fit int64_t.
            const uint64_t limit = negative ? (uint64_t(1) << 63) : uint64_t(std::numeric_limits<int64_t>::max());
            // 4294967295 remains a plain number and 4294967296 becomes a 64-bit item. The kind
            // matters to readers: IntValueObj does not take 64-bit items.
            if (!overflow && magnitude > kPlainIntegerLimit && magnitude <= limit) {
                auto item = std::make_unique<JsonItem>(JsonKind::Int64);
                // Its double view is this integer correctly rounded, as strtod gives it.
                item->m_int64 = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
                return item;
            }
        }
        // Reached by fractions, exponents, small integers and integers outside the 64-bit range;
        // the last are rounded to the nearest double.
        auto item = std::make_unique<JsonItem>(JsonKind::Number);
        item->m_number = literalValue(start, digits, negative, integral);
        return item;
    }

    // Moves m_p past the digits only when all four are valid; on failure the position and the
    // output stay as they were.
    bool hex4(unsigned* out) {
        if (m_end - m_p < 4)
            return false;
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = m_p[i];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= unsigned(c - 'A' + 10);
            else
                return false;
        }
        m_p += 4;
        *out = v;
        return true;
    }

    // Expects a code point up to 0x10FFFF that is no surrogate, which the caller has ensured.
    // U+20AC takes the three-byte form and becomes E2 82 AC.
    static void appendUtf8(std::string* out, unsigned cp) {
        if (cp < 0x80) {
            out->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // Runs of plain bytes are appended whole; only escapes are taken apart.
    bool parseString(std::string* out) {
        ++m_p;  // opening quote
        while (m_p < m_end) {
            const size_t left = static_cast<size_t>(m_end - m_p);
            // This quote may itself be escaped, so the backslash search covers the text before it.
            // In a\"b" the first quote found is the escaped one; the backslash is met earlier,
            // both are consumed as one escape, and the next round finds the real end.
            const char* quote = static_cast<const char*>(std::memchr(m_p, '"', left));
            const char* stop = quote ? quote : m_end;
            const char* escape = static_cast<const char*>(std::memchr(m_p, '\\', static_cast<size_t>(stop - m_p)));
            // No backslash before the quote means the quote closes the string. When there was no
            // quote either, m_p lands on m_end and the check after the loop reports it.
            if (!escape) {
                out->append(m_p, static_cast<size_t>(stop - m_p));
                m_p = stop;
                break;
            }
            out->append(m_p, static_cast<size_t>(escape - m_p));
            m_p = escape + 1;
            if (m_p >= m_end)
                break;
            char e = *m_p++;
            switch (e) {
            case '"': out->push_back('"'); break;
            case '\\': out->push_back('\\'); break;
            case '/': out->push_back('/'); break;
            case 'b': out->push_back('\b'); break;
            case 'f': out->push_back('\f'); break;
            case 'n': out->push_back('\n'); break;
            case 'r': out->push_back('\r'); break;
            case 't': out->push_back('\t'); break;
            case 'u': {
                unsigned cp;
                if (!hex4(&cp)) {
                    fail("bad \\u escape");
                    return false;
                }
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    unsigned low;
                    // The second half needs six more bytes, a backslash, a u and four digits; the
                    // length test comes first so that neither index leaves the text.
                    if (m_end - m_p < 6 || m_p[0] != '\\' || m_p[1] != 'u') {
                        fail("lone surrogate");
                        return false;
                    }
                    m_p += 2;
                    if (!hex4(&low) || low < 0xDC00 || low > 0xDFFF) {
                        fail("bad surrogate pair");
                        return false;
                    }
                    // Each half carries ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    fail("lone surrogate");
                    return false;
                }
                appendUtf8(out, cp);
                break;
            }
            default:
                fail("bad escape");
                return false;
            }
        }
        // Covers both ways of running out: no closing quote, and a text that ends right after a
        // backslash.
        if (m_p >= m_end) {
            fail("unterminated string");
            return false;
        }
        ++m_p;  // closing quote
        // Bytes that are not UTF-8 came as their wire text.
        if (out->find('\xEF') != std::string::npos) *out = jsonWireBytes(*out);
        return true;
    }

    // The value of a checked number literal [start, m_p). Integers of up to 15
    // digits are exact in a double, so they skip strtod; the rest go through it.
    double literalValue(const char* start, const char* digits, bool negative, bool integral) const {
        // Fifteen digits stay below 10^15 and so below 2^53, up to which a double holds every
        // integer.
        if (integral && m_p - digits <= 15) {
            uint64_t magnitude = 0;
            for (const char* d = digits; d < m_p; ++d)
                magnitude = magnitude * 10 + static_cast<uint64_t>(*d - '0');
            const double v = static_cast<double>(magnitude);
            // Negating the double rather than the integer keeps the sign of "-0", as strtod does.
            return negative ? -v : v;
        }
        // The text may go on past the literal: strtod gets a terminated copy.
        const size_t n = static_cast<size_t>(m_p - start);
        char small[64];
        // Strictly smaller, because the terminating NUL needs a place too. Longer literals take
        // the route through a string.
        if (n < sizeof small) {
            std::memcpy(small, start, n);
            small[n] = '\0';
            return std::strtod(small, nullptr);
        }
        return std::strtod(std::string(start, n).c_str(), nullptr);
    }

    // Members and elements of the containers being read, one list per depth:
    // reused, so a container's children are moved once into a list of their
    // exact size instead of growing step by step.
    // (Indexed anew after every nested parse: a deeper level may grow the outer list.)
    void startChildren(int depth) {
        // Containers start at depth 1, so list 0 stays empty. Growing the outer vector moves the
        // inner lists, which is why no reference to one may be held across a nested parse.
        if (m_scratch.size() <= static_cast<size_t>(depth))
            m_scratch.resize(static_cast<size_t>(depth) + 1);
        m_scratch[static_cast<size_t>(depth)].clear();
    }

    void addChild(int depth, std::unique_ptr<JsonItem> child) {
        m_scratch[static_cast<size_t>(depth)].push_back(std::move(child));
    }

    void takeChildren(int depth, JsonItem* parent) {
        auto& list = m_scratch[static_cast<size_t>(depth)];
        // The length is known from the iterators, so the children need a single allocation. The
        // list keeps its capacity after clear for the next container at this depth.
        parent->m_children.assign(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
        list.clear();
    }

    std::unique_ptr<JsonItem> parseArray(int depth) {
        // Checked before anything is consumed or parsed further, so the recursion ends here
        // however many brackets follow.
        if (depth > kJsonMaxDepth)
            return fail("nesting too deep");
        ++m_p;
        auto arr = JsonItem::makeArray();
        skipSpace();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            return arr;
        }
        startChildren(depth);
        for (;;) {
            auto v = parseValue(depth);
            if (!v)
                return nullptr;
            addChild(depth, std::move(v));
            skipSpace();
            if (m_p >= m_end)
                return fail("unterminated array");
            // After a comma the loop demands another value, so "[1,]" fails at the bracket.
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == ']') {
                ++m_p;
                takeChildren(depth, arr.get());
                return arr;
            }
            return fail("expected , or ]");
        }
    }

    std::unique_ptr<JsonItem> parseObject(int depth) {
        if (depth > kJsonMaxDepth)
            return fail("nesting too deep");
        ++m_p;
        auto obj = JsonItem::makeObject();
        skipSpace();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            return obj;
        }
        startChildren(depth);
        for (;;) {
            skipSpace();
            // Also reached after a comma, so a trailing comma before the closing brace is refused.
            if (m_p >= m_end || *m_p != '"')
                return fail("expected member name");
            std::string name;
            if (!parseString(&name))
                return nullptr;
            skipSpace();
            if (m_p >= m_end || *m_p != ':')
                return fail("expected :");
            ++m_p;
            auto v = parseValue(depth);
            if (!v)
                return nullptr;
            // The item exists only once its value is parsed, so the name waits in a local until
            // then. Equal names are all kept, in document order.
            v->m_name = std::move(name);
            addChild(depth, std::move(v));
            skipSpace();
            if (m_p >= m_end)
                return fail("unterminated object");
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == '}') {
                ++m_p;
                takeChildren(depth, obj.get());
                return obj;
            }
            return fail("expected , or }");
        }
    }

    const char* m_p;
    const char* m_end;
    std::vector<std::vector<std::unique_ptr<JsonItem>>> m_scratch;
};

// Reads one value and does not look at what follows it. error may be null and is written only on
// failure, so its content means nothing after a success.
std::unique_ptr<JsonItem> jsonParse(const char* data, size_t len, std::string* error) {
    if (!data) {
        if (error)
            *error = "no text";
        return nullptr;
    }
    // A NUL inside the given length ends the text there, so a buffer that counts its terminator
    // parses the same as one that does not.
    const char* nul = static_cast<const char*>(std::memchr(data, '\0', len));
    JsonParser parser(data, nul ? nul : data + len);
    auto item = parser.parseValue(0);
    if (!item && error)
        *error = parser.error.empty() ? "parse error" : parser.error;
    return item;
}

std::string jsonNumberText(double v) {
    if (!std::isfinite(v))
        return "null";  // JSON has no form for these
    char buf[400];
    double mag = std::fabs(v);
    // Whole values print without fraction or exponent, 3.0 as "3". From 1e60 on the exponent form
    // takes over, which keeps the text far within the buffer.
    if (std::fabs(std::floor(v) - v) <= DBL_EPSILON && mag < 1.0e60)
        std::snprintf(buf, sizeof(buf), "%.0f", v);
    else if (mag < 1.0e-6 || mag > 1.0e9) {
        // The six-digit form where it reads back as the same number, more
        // digits where it does not (seventeen always do): six digits alone
        // would change the value on the way, a time in seconds by minutes.
        for (int digits = 6; digits <= 16; ++digits) {
            // 1700000000.5 shows why: with six digits it reads back as 1700000000, and the loop
            // goes on until ten digits give 1.7000000005e+09, which reads back equal.
            std::snprintf(buf, sizeof(buf), "%.*e", digits, v);
            if (std::strtod(buf, nullptr) == v)
                break;
        }
    }
    else
        std::snprintf(buf, sizeof(buf), "%.20f", v);
    return buf;
}

namespace {

// Length of the well-formed UTF-8 sequence at p (at most n bytes), or of the
// maximal subpart of one that breaks off, negated; 0 for a byte that starts none.
int utf8Sequence(const unsigned char* p, size_t n) {
    const unsigned char c = p[0];
    int len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;  // no overlong forms
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        // ASCII bytes end here as well, so callers must deal with bytes below 0x80 first or they
        // would be taken for broken ones.
        return 0;
    }
    for (int i = 1; i < len; ++i) {
        // i counts the bytes that were good so far and is at least 1, so a negative result cannot
        // be confused with 0. E2 82 at the end of the text gives -2, E2 followed by 41 gives -1,
        // and FF gives 0.
        if (size_t(i) >= n) return -i;
        const unsigned char b = p[i];
        // Only the second byte has a narrowed range; later ones take the full 80 to BF.
        if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return -i;
    }
    return len;
}

// U+F700 + b carries the byte b of a broken sequence; b is always 0x80 or more.
constexpr unsigned kWireByteBase = 0xF700;

// Enough for the wire characters, which all lie in the three-byte range: byte E9 becomes U+F7E9,
// written EF 9F A9.
void appendCodePoint3(std::string* out, unsigned cp) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

// How many bytes the printer writes as wire bytes at p: those of the broken sequence there.
size_t brokenLength(int sequence) { return sequence == 0 ? 1 : size_t(-sequence); }

// The byte that the wire character at p carries, or -1 when there is none at p.
int wireByteAt(const unsigned char* p, size_t n) {
    if (n < 3 || p[0] != 0xEF || (p[1] != 0x9E && p[1] != 0x9F) || (p[2] & 0xC0) != 0x80) return -1;
    // Undoes that encoding on the low twelve bits: EF 9F A9 gives 0x7E9, less 0x700 is E9. The
    // second byte admits just 9E and 9F, so the result lies between 0x80 and 0xFF.
    return int((unsigned(p[1] & 0x3F) << 6 | unsigned(p[2] & 0x3F)) - (kWireByteBase & 0xFFF));
}

// True when the printer writes every byte of text as a wire byte: no well-formed sequence is in it.
bool brokenThroughout(const std::string& text) {
    // Decides whether decoded bytes could have come from the printer, which writes wire characters
    // for broken bytes alone.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const int len = utf8Sequence(p + i, text.size() - i);
        if (len > 0) return false;
        i += brokenLength(len);
    }
    return true;
}

// The well-formed UTF-8 of bytes copied, each byte of a broken sequence handed to broken(out, byte).
template <typename Broken>
std::string mapBrokenBytes(const std::string& bytes, Broken broken) {
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        // The ASCII test has to come first, because utf8Sequence answers 0 for such bytes.
        const int len = p[i] < 0x80 ? 1 : utf8Sequence(p + i, bytes.size() - i);
        if (len > 0) {
            out.append(bytes, i, size_t(len));
            i += size_t(len);
            continue;
        }
        // Advances i itself, so the outer loop resumes behind the broken piece. A result of -2
        // hands over two bytes, 0 hands over one.
        for (const size_t end = i + brokenLength(len); i < end; ++i) broken(&out, p[i]);
    }
    return out;
}

}  // namespace

void jsonAppendQuoted(std::string* out, const char* data, size_t n) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    out->push_back('"');
    // Start of the bytes not yet copied. Whatever needs replacing first flushes the run from here
    // and then moves this mark behind itself; skipping either step would lose or repeat text.
    size_t plain = 0;
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const int len = utf8Sequence(p + i, n - i);
            if (len > 0) {
                // A well-formed sequence simply joins the pending run and goes out unchanged.
                i += size_t(len);
                continue;
            }
            // Bytes that are no UTF-8 leave as their wire text: the wire stays UTF-8 for strict
            // peers, and a file name that is not comes back whole.
            out->append(data + plain, i - plain);
            for (const size_t end = i + brokenLength(len); i < end; ++i) appendCodePoint3(out, kWireByteBase + p[i]);
            plain = i;
            continue;
        }
        out->append(data + plain, i - plain);
        switch (c) {
        case '"': out->append("\\\""); break;
        case '\\': out->append("\\\\"); break;
        case '\b': out->append("\\b"); break;
        case '\f': out->append("\\f"); break;
        case '\n': out->append("\\n"); break;
        case '\r': out->append("\\r"); break;
        case '\t': out->append("\\t"); break;
        default: {
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\u%04x", c);
            out->append(buf);
        }
        }
        plain = ++i;
    }
    out->append(data + plain, n - plain);
    out->push_back('"');
}

// Maps broken bytes as the printer does, but adds no quotes and escapes nothing.
std::string jsonWireText(const std::string& bytes) {
    return mapBrokenBytes(bytes, [](std::string* out, unsigned char b) { appendCodePoint3(out, kWireByteBase + b); });
}

std::string jsonWireBytes(const std::string& text) {
    // Every wire character begins with one of these two byte pairs, so a text without them is
    // returned unchanged.
    if (text.find("\xEF\x9E") == std::string::npos && text.find("\xEF\x9F") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        // Adjacent wire characters are collected before judging, since bytes that are broken one
        // by one may be well-formed together.
        std::string run;
        size_t end = i;
        for (int b; (b = wireByteAt(p + end, text.size() - end)) >= 0; end += 3) run.push_back(static_cast<char>(b));
        if (run.empty()) {
            out.push_back(text[i++]);
            continue;
        }
        // U+F7C3 followed by U+F7A9 would decode to C3 A9, a valid character that the printer
        // leaves alone. Such a run did not come from it and is kept as written; a lone U+F7E9
        // turns into byte E9.
        out.append(brokenThroughout(run) ? run : text.substr(i, end - i));
        i = end;
    }
    return out;
}

std::string jsonReadableText(const std::string& bytes) {
    return mapBrokenBytes(bytes, [](std::string* out, unsigned char b) {
        // For display, and not reversible. Bytes 80 to 9F would be control characters as code
        // points, so they show as U+FFFD; higher ones are read as the code point of the same
        // number, E9 becoming C3 A9.
        if (b < 0xA0) {
            out->append("\xEF\xBF\xBD");
        } else {
            out->push_back(static_cast<char>(0xC0 | (b >> 6)));
            out->push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    });
}

std::string jsonQuote(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    jsonAppendQuoted(&out, text.data(), text.size());
    return out;
}

namespace {

// Recurses once per level without a limit of its own, so a tree built by hand must not be nested
// arbitrarily deep. depth affects nothing but the tabs of the formatted form.
void printItem(const JsonItem& item, int depth, bool formatted, std::string* out) {
    switch (item.kind()) {
    case JsonKind::False: *out += "false"; return;
    case JsonKind::True: *out += "true"; return;
    case JsonKind::Null: *out += "null"; return;
    case JsonKind::String: *out += jsonQuote(item.text()); return;
    case JsonKind::Int64: *out += std::to_string(item.integer()); return;
    case JsonKind::Number: *out += jsonNumberText(item.number()); return;
    // Arrays stay on one line even when formatted, yet count as a level, so members of an object
    // inside one are indented one tab further.
    case JsonKind::Array:
        out->push_back('[');
        for (size_t i = 0; i < item.size(); ++i) {
            if (i)
                *out += formatted ? ", " : ",";
            printItem(*item.child(i), depth + 1, formatted, out);
        }
        out->push_back(']');
        return;
    case JsonKind::Object:
        if (!formatted) {
            out->push_back('{');
            for (size_t i = 0; i < item.size(); ++i) {
                if (i)
                    out->push_back(',');
                *out += jsonQuote(item.child(i)->name());
                out->push_back(':');
                printItem(*item.child(i), depth + 1, formatted, out);
            }
            out->push_back('}');
            return;
        }
        *out += "{\n";
        if (item.size() == 0) {
            // An empty object keeps one tab less than a closing brace with members would.
            if (depth >= 2)
                out->append(static_cast<size_t>(depth - 1), '\t');
            out->push_back('}');
            return;
        }
        for (size_t i = 0; i < item.size(); ++i) {
            // Members sit one tab deeper than the closing brace: an outermost object puts one tab
            // before each member and none before its brace.
            out->append(static_cast<size_t>(depth + 1), '\t');
            *out += jsonQuote(item.child(i)->name());
            *out += ":\t";
            printItem(*item.child(i), depth + 1, formatted, out);
            if (i + 1 < item.size())
                out->push_back(',');
            out->push_back('\n');
        }
        out->append(static_cast<size_t>(depth), '\t');
        out->push_back('}');
        return;
    }
}

}  // namespace

std::string jsonPrint(const JsonItem& item) {
    std::string out;
    printItem(item, 0, true, &out);
    return out;
}

// Writes the same values as jsonPrint without any space between tokens.
std::string jsonPrintCompact(const JsonItem& item) {
    std::string out;
    printItem(item, 0, false, &out);
    return out;
}

}  // namespace KXMessageBus
