/*
 * Decides whether raw bytes may serve as the publisher's Ed25519 key. usableInstallerKey sorts out
 * the plain cases, has decode turn the bytes into a curve point, then multiplies that point by 8
 * and by the group order to learn its order. Field holds the curve constants and the scratch
 * context that every step borrows, so its ok flag must be checked before anything else runs.
 * Arithmetic reports failure through bool results, and a failed calculation refuses the key just
 * as a bad key does.
 */
#include "app-desktop/updateservice/installer_signature.h"

#include <openssl/bn.h>

#include <algorithm>
#include <memory>

// A raw Ed25519 key is usable only when it decodes canonically to a point of the
// prime-order group. A key of small order (the all-zero one among them) makes
// the verification equation independent of the signer: one fixed signature then
// matches a share of all files. OpenSSL checks none of this for a raw key.
namespace {

using Bn = std::unique_ptr<BIGNUM, void (*)(BIGNUM*)>;
// The result holds null when BN_new runs out of memory, so users test it before passing it on.
Bn newBn() { return Bn(BN_new(), BN_free); }

struct Field {
    Bn p = newBn(), d = newBn(), sqrtMinusOne = newBn(), order = newBn();
    std::unique_ptr<BN_CTX, void (*)(BN_CTX*)> ctx{BN_CTX_new(), BN_CTX_free};
    bool ok = false;

    Field() {
        // p = 2^255 - 19; d = -121665 / 121666; sqrt(-1) = 2^((p - 1) / 4); L = 2^252 + 27742317777372353535851937790883648493.
        Bn t = newBn(), e = newBn();
        // The && chain runs left to right and later steps reuse earlier results: p first holds 19
        // and then becomes 2^255 - 19, t goes from 2^255 to the inverse of 121666 to the base 2,
        // and e ends as (p - 1) / 4. Reordering the steps changes the constants.
        ok = ctx && p && d && sqrtMinusOne && order && t && e && BN_set_word(p.get(), 19) && BN_set_word(t.get(), 1) &&
             BN_lshift(t.get(), t.get(), 255) && BN_sub(p.get(), t.get(), p.get()) &&
             BN_set_word(t.get(), 121666) && BN_mod_inverse(t.get(), t.get(), p.get(), ctx.get()) &&
             BN_set_word(e.get(), 121665) && BN_mod_mul(d.get(), e.get(), t.get(), p.get(), ctx.get()) &&
             BN_sub(d.get(), p.get(), d.get()) && BN_sub(e.get(), p.get(), BN_value_one()) &&
             BN_rshift(e.get(), e.get(), 2) && BN_set_word(t.get(), 2) &&
             BN_mod_exp(sqrtMinusOne.get(), t.get(), e.get(), p.get(), ctx.get());
        // BN_dec2bn allocates only when handed a null number. A null order has already made ok
        // false, so the digits go into the existing BIGNUM and order keeps ownership.
        BIGNUM* l = order.get();
        ok = ok && BN_dec2bn(&l, "27742317777372353535851937790883648493") && BN_set_word(t.get(), 1) &&
             BN_lshift(t.get(), t.get(), 252) && BN_add(order.get(), order.get(), t.get());
    }
    // These three return values reduced to 0..p-1, which lets later code compare field elements
    // with plain BN_cmp. The result may be the same number as an operand.
    bool mul(BIGNUM* r, const BIGNUM* a, const BIGNUM* b) { return BN_mod_mul(r, a, b, p.get(), ctx.get()); }
    bool add(BIGNUM* r, const BIGNUM* a, const BIGNUM* b) { return BN_mod_add(r, a, b, p.get(), ctx.get()); }
    bool sub(BIGNUM* r, const BIGNUM* a, const BIGNUM* b) { return BN_mod_sub(r, a, b, p.get(), ctx.get()); }
};

// Extended twisted Edwards coordinates (X : Y : Z : T), x = X / Z, y = Y / Z, xy = T / Z.
struct Point {
    Bn x = newBn(), y = newBn(), z = newBn(), t = newBn();
};

bool copyPoint(Point* to, const Point& from) {
    return BN_copy(to->x.get(), from.x.get()) && BN_copy(to->y.get(), from.y.get()) &&
           BN_copy(to->z.get(), from.z.get()) && BN_copy(to->t.get(), from.t.get());
}

// r = a + b on -x^2 + y^2 = 1 + d x^2 y^2 (complete for this curve).
bool addPoints(Field& f, Point* r, const Point& a, const Point& b) {
    Bn A = newBn(), B = newBn(), C = newBn(), D = newBn(), s = newBn(), u = newBn();
    if (!A || !B || !C || !D || !s || !u) return false;
    // A = (y1 - x1)(y2 - x2), B = (y1 + x1)(y2 + x2), C = 2 d t1 t2, D = 2 z1 z2. Both inputs are
    // fully read before r is written.
    const bool ok = f.sub(s.get(), a.y.get(), a.x.get()) && f.sub(u.get(), b.y.get(), b.x.get()) &&
                    f.mul(A.get(), s.get(), u.get()) && f.add(s.get(), a.y.get(), a.x.get()) &&
                    f.add(u.get(), b.y.get(), b.x.get()) && f.mul(B.get(), s.get(), u.get()) &&
                    f.mul(C.get(), a.t.get(), b.t.get()) && f.mul(C.get(), C.get(), f.d.get()) &&
                    f.add(C.get(), C.get(), C.get()) && f.mul(D.get(), a.z.get(), b.z.get()) &&
                    f.add(D.get(), D.get(), D.get());
    if (!ok) return false;
    // E = B - A, F = D - C, G = D + C, H = B + A.
    Bn E = newBn(), F = newBn(), G = newBn(), H = newBn();
    // X = EF, Y = GH, T = EH, Z = FG keeps the invariant xy = T / Z, since EFGH / (FG)^2 = EH /
    // FG.
    return E && F && G && H && f.sub(E.get(), B.get(), A.get()) && f.sub(F.get(), D.get(), C.get()) &&
           f.add(G.get(), D.get(), C.get()) && f.add(H.get(), B.get(), A.get()) &&
           f.mul(r->x.get(), E.get(), F.get()) && f.mul(r->y.get(), G.get(), H.get()) &&
           f.mul(r->t.get(), E.get(), H.get()) && f.mul(r->z.get(), F.get(), G.get());
}

// The identity is x = 0, y = 1, which in these coordinates is X = 0 and Y = Z for a nonzero Z.
// Comparing Y with Z avoids a modular inversion.
bool isIdentity(const Point& q) {
    return BN_is_zero(q.x.get()) && BN_cmp(q.y.get(), q.z.get()) == 0 && !BN_is_zero(q.z.get());
}

// r = [k] q by double and add; false on an arithmetic failure.
bool multiply(Field& f, Point* r, const Point& q, const BIGNUM* k) {
    // Start from the identity (0 : 1 : 1 : 0). This happens before q is read, so r and q must be
    // different points.
    BN_zero(r->x.get());
    BN_zero(r->t.get());
    if (!BN_one(r->y.get()) || !BN_one(r->z.get())) return false;
    Point tmp;
    // Bits go from the highest down. For k = 8, binary 1000, the first round yields q and the
    // other three double it to 2q, 4q and 8q; k = 0 has no bits and leaves the identity.
    for (int bit = BN_num_bits(k) - 1; bit >= 0; --bit) {
        // Doubling uses the general addition, which works because the formula is complete and
        // needs no special case for equal points or the identity.
        if (!addPoints(f, &tmp, *r, *r) || !copyPoint(r, tmp)) return false;
        if (BN_is_bit_set(k, bit) && (!addPoints(f, &tmp, *r, q) || !copyPoint(r, tmp))) return false;
    }
    return true;
}

// Failed means the calculation broke down and says nothing about the key; NonCanonical and
// NotOnCurve are verdicts on the bytes.
enum class Decoded { Point, NonCanonical, NotOnCurve, Failed };

// RFC 8032 section 5.1.3, refusing the encodings that section accepts only by reduction.
Decoded decode(Field& f, const std::vector<uint8_t>& key, Point* q) {
    unsigned char be[32];
    // The key is little-endian while BN_bin2bn reads big-endian. The buffer has room for exactly
    // 32 bytes, so the caller must have checked the length.
    std::reverse_copy(key.begin(), key.end(), be);
    // The top bit of the last key byte, now in be[0], carries the parity of x. It is cleared so
    // that the remaining 255 bits are y alone.
    const bool sign = be[0] & 0x80;
    be[0] &= 0x7f;
    if (!BN_bin2bn(be, 32, q->y.get())) return Decoded::Failed;
    // 255 bits can also hold the 19 values from p to 2^255 - 1, which would be second spellings of
    // 0 to 18; p + 1, for example, would stand for y = 1.
    if (BN_cmp(q->y.get(), f.p.get()) >= 0) return Decoded::NonCanonical;
    Bn y2 = newBn(), u = newBn(), v = newBn(), e = newBn(), w = newBn();
    if (!y2 || !u || !v || !e || !w) return Decoded::Failed;
    // x^2 = u / v with u = y^2 - 1, v = d y^2 + 1; x = u v^3 (u v^7)^((p - 5) / 8).
    const bool ok = f.mul(y2.get(), q->y.get(), q->y.get()) && f.sub(u.get(), y2.get(), BN_value_one()) &&
                    f.mul(v.get(), y2.get(), f.d.get()) && f.add(v.get(), v.get(), BN_value_one()) &&
                    BN_sub(e.get(), f.p.get(), BN_value_one()) && BN_sub_word(e.get(), 4) &&
                    BN_rshift(e.get(), e.get(), 3) && f.mul(w.get(), v.get(), v.get()) &&
                    f.mul(w.get(), w.get(), v.get()) &&                  // v^3
                    f.mul(q->x.get(), u.get(), w.get()) &&               // u v^3
                    f.mul(w.get(), w.get(), w.get()) && f.mul(w.get(), w.get(), v.get()) &&  // v^7
                    f.mul(w.get(), w.get(), u.get()) &&                  // u v^7
                    BN_mod_exp(w.get(), w.get(), e.get(), f.p.get(), f.ctx.get()) &&
                    f.mul(q->x.get(), q->x.get(), w.get());
    if (!ok) return Decoded::Failed;
    Bn check = newBn(), minusU = newBn();
    if (!check || !minusU || !f.mul(check.get(), q->x.get(), q->x.get()) || !f.mul(check.get(), check.get(), v.get()) ||
        !f.sub(minusU.get(), f.p.get(), u.get()))
        return Decoded::Failed;
    // The candidate root gives v x^2 = u, or -u, or neither. In the second case multiplying x by
    // sqrt(-1) flips the sign of its square; in the third u / v has no root and no point has this
    // y.
    if (BN_cmp(check.get(), u.get()) != 0) {
        if (BN_cmp(check.get(), minusU.get()) != 0) return Decoded::NotOnCurve;
        if (!f.mul(q->x.get(), q->x.get(), f.sqrtMinusOne.get())) return Decoded::Failed;
    }
    // Zero is its own negative, so a set sign bit would be a second encoding of the same point.
    if (BN_is_zero(q->x.get()) && sign) return Decoded::NonCanonical;
    // p is odd, so x and p - x differ in parity and exactly one fits the sign bit. x = 0 cannot
    // get here with the bit set, so x stays below p.
    if (BN_is_odd(q->x.get()) != sign && !BN_sub(q->x.get(), f.p.get(), q->x.get())) return Decoded::Failed;
    if (!BN_one(q->z.get()) || !f.mul(q->t.get(), q->x.get(), q->y.get())) return Decoded::Failed;
    return Decoded::Point;
}

}  // namespace

// The reason is written on each refusal and cleared on success; why may be null when the caller
// needs only the verdict.
bool usableInstallerKey(const std::vector<uint8_t>& publicKey, std::string* why) {
    auto refuse = [why](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    if (publicKey.empty()) return refuse("no publisher key is configured");
    if (publicKey.size() != kInstallerKeyBytes) return refuse("the publisher key is not 32 bytes");
    // Caught here to give a plainer reason: y = 0 means x^2 = -1, a point of order 4, which the
    // small-order test below would also refuse.
    if (std::all_of(publicKey.begin(), publicKey.end(), [](uint8_t b) { return b == 0; }))
        return refuse("the publisher key is all zero");
    Field f;
    Point q, r;
    if (!f.ok || !q.x || !q.y || !q.z || !q.t || !r.x || !r.y || !r.z || !r.t)
        return refuse("the publisher key cannot be checked");
    switch (decode(f, publicKey, &q)) {
    case Decoded::Point: break;
    case Decoded::NonCanonical: return refuse("the publisher key is not a canonical encoding");
    case Decoded::NotOnCurve: return refuse("the publisher key is not a point of the curve");
    case Decoded::Failed: return refuse("the publisher key cannot be checked");
    }
    // The whole curve group has 8 L points, so [8]q is the identity exactly when the order of q
    // divides 8.
    Bn eight = newBn();
    if (!eight || !BN_set_word(eight.get(), 8) || !multiply(f, &r, q, eight.get()))
        return refuse("the publisher key cannot be checked");
    if (isIdentity(r)) return refuse("the publisher key is of small order");
    // This test alone would let the identity itself through (y = 1), because [L] of it is again
    // the identity; hence the small-order test comes first. A point with a small-order part added
    // to a prime-order one fails here, since L is odd and cannot cancel that part.
    if (!multiply(f, &r, q, f.order.get())) return refuse("the publisher key cannot be checked");
    if (!isIdentity(r)) return refuse("the publisher key lies outside the prime-order group");
    if (why) why->clear();
    return true;
}
