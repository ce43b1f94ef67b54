/*
 * Implements a tagged value with a C interface: scalars, strings, and lists, arrays and maps built
 * on one doubly linked list. An init function stamps a record with its type and operation
 * pointers, and the generic calls and copies then work through those pointers, so a record must be
 * zeroed or initialised before it is handed in as a target. A container owns its list header
 * unless it is a shallow copy, which shares the source's header and must not be used after the
 * source is released. Reading a value as another type goes through the conversion helpers, which
 * refuse what has no defined result.
 */
#include "sdk-core/platform/gtl_value.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <strings.h>

#include "sdk-core/platform/text_utils.h"

// Replace both pointers together and before the first value is made: a block is freed through
// whatever gtl_free_fn holds at that moment, which must match the allocator it came from.
void* (*gtl_alloc_fn)(size_t size) = std::malloc;
void (*gtl_free_fn)(void* block) = std::free;

// The library's own helpers and the operation table of each value type.
namespace gtl {
namespace {

// The zeroing matters: a null release, destroy or list pointer is how the rest of the code
// recognises a record that has not been initialised.
void* zalloc(size_t size) {
    void* p = gtl_alloc_fn(size);
    if (p) std::memset(p, 0, size);
    return p;
}

char* dupText(const char* text) {
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(gtl_alloc_fn(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

gtl_value* newRecord() { return static_cast<gtl_value*>(zalloc(sizeof(gtl_value))); }

// Gives the target a fresh start before it becomes a copy; copying onto itself is a no-op.
void releaseTarget(gtl_value* target) {
    if (target->release) target->release(target);
}

// A record without a destroy operation is a blank one, such as copyItems leaves for a null item;
// it holds nothing, so freeing the record is enough.
void destroyItem(void* item) {
    auto* v = static_cast<gtl_value*>(item);
    if (!v) return;
    if (v->destroy)
        v->destroy(v);
    else
        gtl_free_fn(v);
}

// Empties the list but keeps the header, which belongs to the caller. With itemsArePairs the items
// are gtl_pair blocks, which have no operation pointers and would be misread by destroyItem.
void freeNodes(gtl_list* list, bool destroyItems, bool itemsArePairs) {
    gtl_node* n = list->first;
    while (n) {
        // Read before the node is freed at the end of the pass.
        gtl_node* next = n->next;
        if (destroyItems && n->item) {
            if (itemsArePairs)
                gtl_pair_free(static_cast<gtl_pair*>(n->item));
            else
                destroyItem(n->item);
        }
        gtl_free_fn(n);
        n = next;
    }
    // Both ends are reset so that the header can take new items straight away.
    list->first = list->last = nullptr;
}

int countNodes(const gtl_list* list) {
    int32_t c = 0;
    for (const gtl_node* n = list ? list->first : nullptr; n; n = n->next) ++c;
    return c;
}

// On an empty list last is null, which gtl_list_insert_after accepts only in that case.
int appendItem(gtl_list* list, void* item) { return gtl_list_insert_after(list, list->last, item); }

// Lists and arrays hold values; a map's items are pairs and must not be read as values.
bool holdsValues(const gtl_value* v) { return v && v->data.list && (v->type == GTL_LIST || v->type == GTL_ARRAY); }

// Created once and kept for the life of the process. It pins number parsing to a decimal point
// even if the host has called setlocale.
locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Integer part of x + 0.5, toward zero; false when it does not fit an int32.
bool roundHalf(double x, int32_t* out) {
    // 2.4 gives 2 and 2.5 gives 3; a negative number is cut toward zero after the half is added,
    // so -1.7 becomes -1.2 and gives -1.
    double y = std::trunc(x + 0.5);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused along
    // with values that are too large.
    if (!(y >= double(INT32_MIN) && y <= double(INT32_MAX))) return false;
    *out = int32_t(y);
    return true;
}

// 0: whole text read; 1: other characters follow what was read (written anyway; a text that
// does not start with a number reads as 0, as the C library reads it); -1: a null text, or a
// number outside int32, which would not convert to a defined value.
int readInt(const char* text, int32_t* out) {
    if (!text) return -1;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // taken for this text's result.
    errno = 0;
    long v = std::strtol(text, &end, 10);
    // Where long has 64 bits, 3000000000 parses without ERANGE, so the int32 bounds are needed as
    // well.
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return -1;
    *out = int32_t(v);
    // "12px" writes 12 and returns 1; an empty text writes 0 and returns 0, because nothing is
    // left over.
    return *end ? 1 : 0;
}

// A text read as a double keeps only its integer part (3.7 gives 3.0).
int readDouble(const char* text, double* out) {
    if (!text) return -1;
    char* end = nullptr;
    errno = 0;
    double v = strtod_l(text, &end, cLocale());
    // Only overflow is refused. ERANGE is also reported for numbers too close to zero, and those
    // simply truncate to 0.
    if (errno == ERANGE && std::isinf(v)) return -1;
    *out = std::trunc(v);
    return *end ? 1 : 0;
}

bool fractionValue(const gtl_value* v, double* out) {
    // Without this check a zero denominator would give infinity or NaN, which callers would pass
    // on as a number.
    if (v->data.f.den == 0) return false;
    *out = double(v->data.f.num) / double(v->data.f.den);
    return true;
}

// ---- scalar operations ----

int scalarRelease(gtl_value* v) { return v ? 0 : 1; }
int scalarCount(gtl_value* v, int32_t* c) {
    if (!v || !c) return 1;
    *c = 1;
    return 0;
}

// Fills the two reserved slots so that a call through them finds a function and not a null
// pointer.
int reservedOp(gtl_value*) { return 0; }

// Serves as the string's clear too. The type and operations stay in place, and nulling the pointer
// makes a second release do nothing.
int stringRelease(gtl_value* v) {
    if (!v) return 1;
    if (v->data.s) gtl_free_fn(v->data.s);
    v->data.s = nullptr;
    return 0;
}

int stringCopy(gtl_value* src, gtl_value* dst) {
    if (!src || !dst) return 1;
    if (src == dst) return 0;
    char* text = nullptr;
    // Duplicated before dst is released: a failed allocation leaves dst as it was, and src may be
    // an item inside dst that the release destroys.
    if (src->data.s && !(text = dupText(src->data.s))) return 1;
    releaseTarget(dst);
    gtl_string_init(dst);
    dst->data.s = text;
    return 0;
}

int stringCount(gtl_value* v, int32_t* c) {
    if (!v || !c) return 1;
    // Counts bytes, not characters, so a letter of two UTF-8 bytes counts as 2. A null text counts
    // as 0.
    size_t n = v->data.s ? std::strlen(v->data.s) : 0;
    *c = n > size_t(INT32_MAX) ? INT32_MAX : int32_t(n);
    return 0;
}

int stringDump(gtl_value* v) {
    if (!v || !v->data.s) return 1;
    std::printf("gtl_string:%s\n", v->data.s);
    return 0;
}

int stringDestroy(gtl_value* v) {
    if (!v || v->type != GTL_STRING) return 1;
    stringRelease(v);
    gtl_free_fn(v);
    return 0;
}

int scalarDestroy(gtl_value* v) {
    if (!v) return 1;
    gtl_free_fn(v);
    return 0;
}

// Init is a template argument so that each scalar type gets a plain function that fits the copy
// slot. The result's type comes from Init, not from src.
template <int (*Init)(gtl_value*)>
int scalarCopy(gtl_value* src, gtl_value* dst) {
    if (!src || !dst) return 1;
    if (src == dst) return 0;
    // The payload is saved before the release, which may destroy src when it is an item of dst.
    // For a voidptr only the pointer is copied, not what it points to.
    auto data = src->data;
    releaseTarget(dst);
    Init(dst);
    dst->data = data;
    return 0;
}

int intDump(gtl_value* v) {
    if (!v) return 1;
    std::printf("gtl_int:%d\n", v->data.i);
    return 0;
}

int doubleDump(gtl_value* v) {
    if (!v) return 1;
    std::printf("gtl_double:%s\n", doubleToString(v->data.d).c_str());
    return 0;
}

int fractionDump(gtl_value* v) {
    if (!v) return 1;
    std::printf("gtl_fraction:%d/%d\n", v->data.f.num, v->data.f.den);
    return 0;
}

int voidptrDump(gtl_value* v) {
    if (!v) return 1;
    std::printf("gtl_voidptr:%p\n", v->data.p);
    return 0;
}

// ---- container operations ----

// Frees what an owning container holds; a shallow copy only lets go of the shared list.
int containerRelease(gtl_value* v, bool destroyItems, bool pairs) {
    if (!v) return 1;
    if (v->data.list && v->owner) {
        freeNodes(v->data.list, destroyItems, pairs);
        gtl_free_fn(v->data.list);
    }
    // Without a list the record counts as 0 items and the append calls refuse it, until an init
    // gives it a new header.
    v->data.list = nullptr;
    v->owner = 0;
    return 0;
}

int listRelease(gtl_value* v) { return containerRelease(v, true, false); }
// Frees the nodes and the header but not the items, unlike a list's release. The array's clear
// goes through listClear and does destroy them.
int arrayRelease(gtl_value* v) { return containerRelease(v, false, false); }
int mapRelease(gtl_value* v) { return containerRelease(v, true, true); }

// The shallow copy: dst ends up pointing at the same header as src, so an item appended through
// either one is seen through both.
template <int (*Init)(gtl_value*), int32_t Type>
int containerShare(gtl_value* src, gtl_value* dst) {
    if (!src || !dst || src->type != Type) return 1;
    if (src == dst) return 0;
    // A map must be copied onto a record that is already a map, while a list or an array may also
    // go into a zeroed record.
    if (Type == GTL_MAP && dst->type != GTL_MAP) return 1;
    gtl_list* shared = src->data.list;
    releaseTarget(dst);
    std::memset(dst, 0, sizeof *dst);
    if (Init(dst) != 0) return 1;
    // Init made a fresh list; the copy uses the source's instead and owns nothing.
    gtl_free_fn(dst->data.list);
    dst->data.list = shared;
    dst->owner = 0;
    return 0;
}

// Also through a shallow copy: it shares its source's list header, so both are left empty.
int containerClear(gtl_value* v, bool pairs) {
    if (!v || !v->data.list) return 1;
    // The header survives, so the value can be filled again without another init.
    freeNodes(v->data.list, true, pairs);
    return 0;
}

int listClear(gtl_value* v) { return containerClear(v, false); }
int mapClear(gtl_value* v) { return containerClear(v, true); }

int containerCount(gtl_value* v, int32_t* c) {
    if (!v || !c) return 1;
    *c = countNodes(v->data.list);
    return 0;
}

int listDump(gtl_value* v) { return v ? 0 : 1; }

int containerDestroy(gtl_value* v) {
    if (!v) return 1;
    // Release comes first because it reads the list and the owner flag from the record. For a
    // shallow copy it frees nothing, and only the record goes.
    if (v->release) v->release(v);
    gtl_free_fn(v);
    return 0;
}

// Deep copy of a list value or array into target, re-initialised by init. An item
// whose copy failed (no memory) makes the result 1: the copy is not whole, and a 0
// would report it as if it were.
int copyItems(gtl_value* src, gtl_value* dst, int (*init)(gtl_value*)) {
    // The source may be a list or an array; init alone decides what the result is, so
    // gtl_list_copy of an array gives a list.
    if (!src || !dst || (src->type != GTL_LIST && src->type != GTL_ARRAY)) return 1;
    if (src == dst) return 0;
    // From here on the old content of dst is gone, even when the copy fails later.
    releaseTarget(dst);
    std::memset(dst, 0, sizeof *dst);
    if (init(dst) != 0) return 1;
    int rc = 0;
    for (gtl_node* n = src->data.list ? src->data.list->first : nullptr; n; n = n->next) {
        gtl_value* rec = newRecord();
        if (!rec) return 1;
        auto* item = static_cast<gtl_value*>(n->item);
        // A null item, or one whose copy failed, still gets a record, so an index means the same
        // item in the copy as in the source.
        if (item && item->deepCopy && item->deepCopy(item, rec) != 0) rc = 1;
        if (appendItem(dst->data.list, rec) != 0) {
            // The record is not linked yet, so releasing dst later would not reach it.
            destroyItem(rec);
            return 1;
        }
    }
    return rc;
}

// The tables below fill these fields by position. copy and deepCopy have the same type, as do
// release, clear, dump and destroy, so a swapped pair still compiles. A null entry means that the
// type has no such operation.
struct TypeOps {
    gtl_op release;
    gtl_copy_op copy;
    gtl_copy_op deepCopy;
    gtl_op clear;
    gtl_count_op count;
    gtl_op dump;
    gtl_op destroy;
};

// Sets everything but the payload and the owner flag. The pointers are copied into the record, so
// the same calls work on any type without looking up a table.
void setOps(gtl_value* v, int32_t type, gtl_op init, const TypeOps& ops) {
    v->type = type;
    v->init = init;
    v->release = ops.release;
    v->copy = ops.copy;
    v->deepCopy = ops.deepCopy;
    v->clear = ops.clear;
    v->reserved1 = reservedOp;
    v->reserved2 = reservedOp;
    v->count = ops.count;
    v->dump = ops.dump;
    v->destroy = ops.destroy;
}

int initContainer(gtl_value* v, int32_t type, gtl_op init, const TypeOps& ops) {
    if (!v) return 1;
    // Allocated before the record is touched, so a failure leaves it unchanged. A list that the
    // record already owns is overwritten without being freed; release it first, as the copy
    // functions do.
    auto* list = static_cast<gtl_list*>(zalloc(sizeof(gtl_list)));
    if (!list) return 1;
    setOps(v, type, init, ops);
    v->data.list = list;
    v->owner = 1;
    return 0;
}

int listDeepCopy(gtl_value* s, gtl_value* d) { return copyItems(s, d, gtl_list_init); }
int arrayDeepCopy(gtl_value* s, gtl_value* d) { return copyItems(s, d, gtl_array_init); }

// The operations each value record of a type carries, named after the type.
const TypeOps gtl_string = {stringRelease, stringCopy, stringCopy, stringRelease, stringCount, stringDump, stringDestroy};
const TypeOps gtl_int = {scalarRelease, scalarCopy<gtl_int_init>, scalarCopy<gtl_int_init>, scalarRelease, scalarCount, intDump, scalarDestroy};
const TypeOps gtl_bool = {scalarRelease, scalarCopy<gtl_bool_init>, scalarCopy<gtl_bool_init>, scalarRelease, scalarCount, nullptr, scalarDestroy};
const TypeOps gtl_double = {scalarRelease, scalarCopy<gtl_double_init>, scalarCopy<gtl_double_init>, scalarRelease, scalarCount, doubleDump, scalarDestroy};
const TypeOps gtl_fraction = {scalarRelease, scalarCopy<gtl_fraction_init>, scalarCopy<gtl_fraction_init>, scalarRelease, scalarCount, fractionDump, scalarDestroy};
const TypeOps gtl_voidptr = {scalarRelease, scalarCopy<gtl_voidptr_init>, scalarCopy<gtl_voidptr_init>, scalarRelease, scalarCount, voidptrDump, scalarDestroy};
// For containers the two copies differ: copy shares the source's list header, while deepCopy
// duplicates the items. Strings and scalars use one function for both.
const TypeOps gtl_list_value = {listRelease, containerShare<gtl_list_init, GTL_LIST>, listDeepCopy, listClear, containerCount, listDump, containerDestroy};
const TypeOps gtl_array = {arrayRelease, containerShare<gtl_array_init, GTL_ARRAY>, arrayDeepCopy, listClear, containerCount, nullptr, containerDestroy};
const TypeOps gtl_map = {mapRelease, containerShare<gtl_map_init, GTL_MAP>, gtl_map_copy, mapClear, containerCount, nullptr, containerDestroy};

// Text form of a scalar for gtl_value_get_as(1); false when there is none. Doubles
// are "%f" under the classic locale (doubleToString): a host that called setlocale
// would otherwise write a decimal comma that no reader of these texts takes.
bool textOf(const gtl_value* v, std::string* out) {
    switch (v->type) {
        case GTL_STRING:
            if (!v->data.s) return false;
            *out = v->data.s;
            return true;
        case GTL_INT: *out = intToString(v->data.i); return true;
        case GTL_BOOL: *out = v->data.i ? "true" : "false"; return true;
        case GTL_DOUBLE: *out = doubleToString(v->data.d); return true;
        case GTL_FRACTION: {
            double d;
            // 1/4 becomes "0.250000"; a fraction over 0 has no text form.
            if (!fractionValue(v, &d)) return false;
            *out = doubleToString(d);
            return true;
        }
        default: return false;
    }
}

int getInt(const gtl_value* v, int32_t* out) {
    switch (v->type) {
        case GTL_STRING: {
            int rc = readInt(v->data.s, out);
            // Text after the number counts as a failure here, although readInt has written the
            // part it read: "12px" leaves 12 in out and returns 1.
            return rc == 0 ? 0 : 1;
        }
        case GTL_INT:
        case GTL_BOOL: *out = v->data.i; return 0;
        case GTL_DOUBLE: return roundHalf(v->data.d, out) ? 0 : 1;
        case GTL_FRACTION: {
            double d;
            return fractionValue(v, &d) && roundHalf(d, out) ? 0 : 1;
        }
        // Keeps the low 32 bits of the address only, so a 64-bit pointer cannot be rebuilt from
        // the result.
        case GTL_VOIDPTR: *out = int32_t(uint32_t(reinterpret_cast<uintptr_t>(v->data.p))); return 0;
        default: return 1;
    }
}

int getBool(const gtl_value* v, int32_t* out) {
    switch (v->type) {
        case GTL_STRING: {
            const char* s = v->data.s;
            if (!s) return 1;
            // Compared as whole texts without regard to case: "OFF" is false, but "00" and " no"
            // are not in the list and count as true.
            static const char* const kFalse[] = {"", "false", "0", "off", "no"};
            *out = 1;
            for (const char* f : kFalse)
                if (strcasecmp(s, f) == 0) *out = 0;
            return 0;
        }
        case GTL_INT:
        case GTL_BOOL: *out = v->data.i != 0; return 0;
        // Worked out in double: a number outside int32 is still not 0.
        case GTL_DOUBLE: *out = std::trunc(v->data.d + 0.5) != 0.0; return 0;
        // The denominator is not looked at, so 3/0 is true here although it has no value as a
        // number.
        case GTL_FRACTION: *out = v->data.f.num != 0; return 0;
        default: return 1;
    }
}

int getDouble(const gtl_value* v, double* out) {
    switch (v->type) {
        // "3.7" gives 3.0, while "3.7abc" returns 1; gtl_list_get_double is the call that accepts
        // trailing text.
        case GTL_STRING: return readDouble(v->data.s, out) == 0 ? 0 : 1;
        case GTL_INT:
        case GTL_BOOL: *out = v->data.i; return 0;
        case GTL_DOUBLE: *out = v->data.d; return 0;
        case GTL_FRACTION: return fractionValue(v, out) ? 0 : 1;
        default: return 1;
    }
}

// den comes from the size argument of gtl_value_get_as and may be null, in which case only the
// numerator is given.
int getFraction(const gtl_value* v, int32_t* num, int* den) {
    switch (v->type) {
        case GTL_STRING: return readInt(v->data.s, num) == 0 ? 0 : 1;
        case GTL_INT:
        case GTL_BOOL:
            *num = v->data.i;
            if (den) *den = 1;
            return 0;
        case GTL_DOUBLE: {
            int32_t n;
            // A double is given in thousandths without reducing: 0.5 becomes 500/1000. Values
            // beyond about 2.1 million are refused because the numerator would not fit an int32.
            if (!std::isfinite(v->data.d) || !roundHalf(v->data.d * 1000.0, &n)) return 1;
            *num = n;
            if (den) *den = 1000;
            return 0;
        }
        case GTL_FRACTION:
            *num = v->data.f.num;
            if (den) *den = v->data.f.den;
            return 0;
        default: return 1;
    }
}

}  // namespace
}  // namespace gtl

using namespace gtl;

extern "C" {

// Leaves the payload as it was. A record that does not come zeroed needs data.s set before
// anything releases it, or release would free a stray pointer.
int gtl_string_init(gtl_value* v) {
    if (!v) return 1;
    setOps(v, GTL_STRING, gtl_string_init, gtl_string);
    return 0;
}
int gtl_int_init(gtl_value* v) {
    if (!v) return 1;
    setOps(v, GTL_INT, gtl_int_init, gtl_int);
    return 0;
}
int gtl_bool_init(gtl_value* v) {
    if (!v) return 1;
    setOps(v, GTL_BOOL, gtl_bool_init, gtl_bool);
    return 0;
}
int gtl_double_init(gtl_value* v) {
    if (!v) return 1;
    setOps(v, GTL_DOUBLE, gtl_double_init, gtl_double);
    return 0;
}
int gtl_fraction_init(gtl_value* v) {
    if (!v) return 1;
    setOps(v, GTL_FRACTION, gtl_fraction_init, gtl_fraction);
    return 0;
}
int gtl_voidptr_init(gtl_value* v) {
    if (!v) return 1;
    setOps(v, GTL_VOIDPTR, gtl_voidptr_init, gtl_voidptr);
    return 0;
}
// Unlike the scalar inits, the container inits allocate a list header and can therefore fail.
int gtl_list_init(gtl_value* v) { return initContainer(v, GTL_LIST, gtl_list_init, gtl_list_value); }
int gtl_array_init(gtl_value* v) { return initContainer(v, GTL_ARRAY, gtl_array_init, gtl_array); }
int gtl_map_init(gtl_value* v) { return initContainer(v, GTL_MAP, gtl_map_init, gtl_map); }

// How source is read depends on type: a text, a pointer to the number, two int32 in a row for a
// fraction, the stored pointer itself for a voidptr, or another gtl_value for GTL_ANY and the
// containers. The caller owns the result and ends it with gtl_value_destroy; null means failure.
gtl_value* gtl_value_new(int32_t type, const void* source) {
    gtl_value* v = nullptr;
    switch (type) {
        case GTL_STRING: return source ? gtl_string_new(static_cast<const char*>(source)) : nullptr;
        case GTL_INT: return source ? gtl_int_new(*static_cast<const int32_t*>(source)) : nullptr;
        case GTL_BOOL: return source ? gtl_bool_new(*static_cast<const int32_t*>(source)) : nullptr;
        case GTL_DOUBLE: return source ? gtl_double_new(*static_cast<const double*>(source)) : nullptr;
        case GTL_FRACTION: {
            if (!source) return nullptr;
            auto* nd = static_cast<const int32_t*>(source);
            return gtl_fraction_new(nd[0], nd[1]);
        }
        case GTL_VOIDPTR: return gtl_voidptr_new(const_cast<void*>(source));
        case GTL_ANY: {
            auto* src = static_cast<gtl_value*>(const_cast<void*>(source));
            if (!src || !src->deepCopy || !(v = newRecord())) return nullptr;
            // A partial copy is destroyed and not returned, so a caller gets either a whole value
            // or null.
            if (src->deepCopy(src, v) != 0) {
                gtl_value_destroy(v);
                return nullptr;
            }
            return v;
        }
        case GTL_MAP:
        case GTL_LIST:
        case GTL_ARRAY: {
            v = type == GTL_MAP ? gtl_map_new() : type == GTL_LIST ? gtl_list_new() : gtl_array_new();
            // A container without a source is a valid request and gives an empty one, whereas the
            // types above, except voidptr, return null.
            if (!v || !source) return v;
            auto* src = static_cast<gtl_value*>(const_cast<void*>(source));
            int rc = type == GTL_MAP ? gtl_map_copy(src, v) : type == GTL_LIST ? gtl_list_copy(src, v)
                                                                               : gtl_array_copy(src, v);
            if (rc != 0) {
                gtl_value_destroy(v);
                return nullptr;
            }
            return v;
        }
        default: return nullptr;
    }
}

gtl_value* gtl_string_new(const char* text) {
    if (!text) return nullptr;
    gtl_value* v = newRecord();
    if (!v) return nullptr;
    gtl_string_init(v);
    if (!(v->data.s = dupText(text))) {
        gtl_free_fn(v);
        return nullptr;
    }
    return v;
}

int gtl_string_set(gtl_value* v, const char* text) {
    if (!v || v->type != GTL_STRING || !text) return 1;
    // Copied before the old text is freed: text may point into the current string, and a failed
    // allocation then keeps the old value.
    char* copy = dupText(text);
    if (!copy) return 1;
    if (v->data.s) gtl_free_fn(v->data.s);
    v->data.s = copy;
    return 0;
}

// These constructors differ only in init, payload member and argument type. A fraction fills two
// members, so it is written out by hand below.
#define KZ_GTL_SCALAR_NEW(fn, init, field, T)  \
    gtl_value* fn(T x) {                        \
        gtl_value* v = newRecord();             \
        if (!v) return nullptr;                 \
        init(v);                                \
        v->data.field = x;                      \
        return v;                               \
    }
// Numbers are stored as given: gtl_bool_new(5) reads as 5 through GTL_INT and as 1 through
// GTL_BOOL.
KZ_GTL_SCALAR_NEW(gtl_int_new, gtl_int_init, i, int32_t)
KZ_GTL_SCALAR_NEW(gtl_bool_new, gtl_bool_init, i, int32_t)
KZ_GTL_SCALAR_NEW(gtl_double_new, gtl_double_init, d, double)
KZ_GTL_SCALAR_NEW(gtl_voidptr_new, gtl_voidptr_init, p, void*)
#undef KZ_GTL_SCALAR_NEW

gtl_value* gtl_fraction_new(int32_t numerator, int32_t denominator) {
    gtl_value* v = newRecord();
    if (!v) return nullptr;
    gtl_fraction_init(v);
    v->data.f.num = numerator;
    // A zero denominator is accepted here; the conversions that have to divide refuse it later.
    v->data.f.den = denominator;
    return v;
}

static gtl_value* newContainer(int (*init)(gtl_value*)) {
    gtl_value* v = newRecord();
    if (v && init(v) != 0) {
        gtl_free_fn(v);
        v = nullptr;
    }
    return v;
}

gtl_value* gtl_list_new(void) { return newContainer(gtl_list_init); }
gtl_value* gtl_map_new(void) { return newContainer(gtl_map_init); }
gtl_value* gtl_array_new(void) { return newContainer(gtl_array_init); }

int gtl_value_copy(gtl_value* source, gtl_value* target) {
    if (!source || !source->copy) return 1;
    // For a container this is the shallow, sharing copy. gtl_value_new with GTL_ANY makes an
    // independent one.
    return source->copy(source, target);
}

int gtl_value_count(gtl_value* value, int32_t* count) {
    if (!value || !value->count) return 1;
    return value->count(value, count);
}

int gtl_value_destroy(gtl_value* value) {
    if (!value) return 1;
    // A blank record has no destroy operation and holds nothing, so it is freed directly.
    if (value->destroy) return value->destroy(value);
    gtl_free_fn(value);
    return 0;
}

// size has two uses: the buffer's capacity in bytes for GTL_STRING, and the place to write the
// denominator for GTL_FRACTION. The other types ignore it.
int gtl_value_get_as(gtl_value* v, int32_t type, void* out, int* size) {
    if (!v || !out) return 1;
    if (type < GTL_STRING || type > GTL_ARRAY) return 0;
    switch (type) {
        case GTL_STRING: {
            std::string text;
            if (!size || *size <= 0 || !textOf(v, &text)) return 1;
            // Cut to the buffer, always terminated: callers print what they get.
            size_t n = std::min(text.size(), size_t(*size) - 1);
            // With *size 4, "hello" is stored as "hel" and its terminator, and the call still
            // returns 0.
            std::memcpy(out, text.data(), n);
            static_cast<char*>(out)[n] = '\0';
            return 0;
        }
        case GTL_STRING_REF:
            // Hands out the value's own text, not a copy. It may be null, and it is valid only
            // until the value is set, released or destroyed.
            if (v->type != GTL_STRING) return 1;
            *static_cast<char**>(out) = v->data.s;
            return 0;
        case GTL_INT: {
            if (v->type == GTL_STRING) {
                int rc = readInt(v->data.s, static_cast<int32_t*>(out));
                return rc == 0 ? 0 : 1;
            }
            return getInt(v, static_cast<int32_t*>(out));
        }
        case GTL_BOOL: return getBool(v, static_cast<int32_t*>(out));
        case GTL_DOUBLE: return getDouble(v, static_cast<double*>(out));
        case GTL_FRACTION: return getFraction(v, static_cast<int32_t*>(out), size);
        case GTL_VOIDPTR:
            if (v->type != GTL_VOIDPTR) return 1;
            *static_cast<void**>(out) = v->data.p;
            return 0;
        case GTL_ANY: *static_cast<gtl_value**>(out) = v; return 0;
        default:
            // Maps, lists and arrays arrive here. The caller gets the value itself and must not
            // destroy it separately.
            if (v->type != type) return 1;
            *static_cast<gtl_value**>(out) = v;
            return 0;
    }
}

int gtl_list_copy(gtl_value* source, gtl_value* target) { return copyItems(source, target, gtl_list_init); }
int gtl_array_copy(gtl_value* source, gtl_value* target) { return copyItems(source, target, gtl_array_init); }

// The target need not hold a list yet: the items' deep copies (of a list, an
// array or a pair holding a map) hand in a blank record, and requiring one would
// make every such copy fail.
int gtl_map_copy(gtl_value* source, gtl_value* target) {
    if (!source || !target || source->type != GTL_MAP) return 1;
    if (source == target) return 0;
    // As in copyItems, the old content is dropped first. A blank target has no release operation,
    // so nothing is called for it.
    releaseTarget(target);
    std::memset(target, 0, sizeof *target);
    if (gtl_map_init(target) != 0) return 1;
    int rc = 0;
    for (gtl_node* n = source->data.list ? source->data.list->first : nullptr; n; n = n->next) {
        auto* pair = static_cast<gtl_pair*>(n->item);
        // A pair without a key or a value is left out of the copy and does not count as a failure.
        if (!pair || !pair->key || !pair->value) continue;
        gtl_pair* copy = gtl_pair_new(pair->key, pair->value);
        // The null is still appended, leaving a node without an item, which freeNodes and the
        // check above both tolerate. rc tells the caller that the copy is not whole.
        if (!copy) rc = 1;
        if (appendItem(target->data.list, copy) != 0) {
            gtl_pair_free(copy);
            return 1;
        }
    }
    return rc;
}

int gtl_map_clear(gtl_value* map) {
    if (!map || map->type != GTL_MAP) return 1;
    return mapClear(map);
}

// Takes deep copies of both values, so the caller keeps its own key and value and must still
// destroy them.
gtl_pair* gtl_pair_new(gtl_value* key, gtl_value* value) {
    if (!key || !value) return nullptr;
    auto* pair = static_cast<gtl_pair*>(zalloc(sizeof(gtl_pair)));
    if (!pair) return nullptr;
    pair->key = gtl_value_new(GTL_ANY, key);
    pair->value = pair->key ? gtl_value_new(GTL_ANY, value) : nullptr;
    // Covers both failures: if the key could not be copied, value was set to null without trying,
    // and gtl_value_destroy accepts the null key.
    if (!pair->value) {
        gtl_value_destroy(pair->key);
        gtl_free_fn(pair);
        return nullptr;
    }
    return pair;
}

int gtl_pair_free(gtl_pair* pair) {
    if (!pair || !pair->key || !pair->value) return 1;
    gtl_value_destroy(pair->key);
    gtl_value_destroy(pair->value);
    gtl_free_fn(pair);
    return 0;
}

gtl_list* gtl_list_create(void) { return static_cast<gtl_list*>(zalloc(sizeof(gtl_list))); }

// Links newNode in front of node, or at the end when node is null. On an empty list node is
// ignored. The list does not check that node is one of its own.
int gtl_list_link_before(gtl_list* list, gtl_node* node, gtl_node* newNode) {
    if (!list || !newNode) return 1;
    if (!list->first) {
        newNode->prev = newNode->next = nullptr;
        list->first = list->last = newNode;
    } else if (!node) {
        newNode->prev = list->last;
        newNode->next = nullptr;
        list->last->next = newNode;
        list->last = newNode;
    } else {
        newNode->next = node;
        newNode->prev = node->prev;
        if (node->prev)
            node->prev->next = newNode;
        else
            list->first = newNode;
        // Done last, because node->prev is still needed above to find the neighbour, or to see
        // that node was the first.
        node->prev = newNode;
    }
    return 0;
}

static gtl_node* newNode(void* item) {
    auto* n = static_cast<gtl_node*>(zalloc(sizeof(gtl_node)));
    if (n) n->item = item;
    return n;
}

// Stores the pointer itself, not a copy of the item. On failure the item still belongs to the
// caller.
int gtl_list_insert_value(gtl_list* list, gtl_node* node, void* item) {
    if (!list) return 1;
    gtl_node* n = newNode(item);
    if (!n) return 1;
    return gtl_list_link_before(list, node, n);
}

int gtl_list_insert_after(gtl_list* list, gtl_node* node, void* item) {
    // A null node is allowed only on an empty list; it does not mean "at the end" as it does in
    // gtl_list_link_before.
    if (!list || (list->first && !node)) return 1;
    gtl_node* n = newNode(item);
    if (!n) return 1;
    if (!list->first) {
        list->first = list->last = n;
        return 0;
    }
    n->prev = node;
    n->next = node->next;
    if (node->next)
        node->next->prev = n;
    else
        list->last = n;
    // Set last: n->next and the following node's back link are both taken from the old node->next.
    node->next = n;
    return 0;
}

// Frees the node but not its item, so fetch the item first if it is still needed. A loop over the
// list must also read next before this call.
int gtl_list_unlink(gtl_list* list, gtl_node* node) {
    if (!list || !node) return 1;
    if (node->prev)
        node->prev->next = node->next;
    else
        list->first = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        list->last = node->prev;
    gtl_free_fn(node);
    return 0;
}

int gtl_list_clear(gtl_list* list) {
    if (!list) return 1;
    // Items are left alone, since a bare gtl_list does not know what they are; their owner has to
    // free them.
    freeNodes(list, false, false);
    return 0;
}

int gtl_list_free(gtl_list* list) {
    if (!list) return 1;
    freeNodes(list, false, false);
    // Only for a header from gtl_list_create. The header inside a value is freed by that value's
    // release.
    gtl_free_fn(list);
    return 0;
}

// The list value's clear (an array's too), refusing a shallow copy in the same way.
// A map is refused: its items are pairs, which no value's destroy can free.
int gtl_list_free_values(gtl_value* list) {
    if (!holdsValues(list)) return 1;
    return listClear(list);
}

// Appends a new value to a list value, destroying it when that fails.
static int appendNewValue(gtl_value* list, gtl_value* v) {
    // Takes the result of a constructor directly, so a failed allocation or a null text arrives
    // here as null and is reported as 1.
    if (!v) return 1;
    if (appendItem(list->data.list, v) != 0) {
        // The node was never linked, so the value made for it would otherwise have no owner.
        gtl_value_destroy(v);
        return 1;
    }
    return 0;
}

int gtl_list_append_int(gtl_value* list, int32_t number) {
    return holdsValues(list) ? appendNewValue(list, gtl_int_new(number)) : 1;
}

int gtl_list_append_string(gtl_value* list, const char* text) {
    return holdsValues(list) ? appendNewValue(list, gtl_string_new(text)) : 1;
}

int gtl_list_prepend_string(gtl_value* list, const char* text) {
    if (!holdsValues(list)) return 1;
    gtl_value* v = gtl_string_new(text);
    if (!v) return 1;
    // On an empty list first is null, and the insert then makes the new node both first and last.
    if (gtl_list_insert_value(list->data.list, list->data.list->first, v) != 0) {
        gtl_value_destroy(v);
        return 1;
    }
    return 0;
}

// Returns the list's own item, which the caller must not destroy. Null means a bad list, an index
// outside it, or a node without an item.
gtl_value* gtl_list_get(gtl_value* list, int32_t index) {
    if (!holdsValues(list) || index < 0) return nullptr;
    gtl_node* n = list->data.list->first;
    // Walks from the front on each call, so reading a long list index by index takes quadratic
    // time.
    for (int32_t i = 0; n && i < index; ++i) n = n->next;
    return n ? static_cast<gtl_value*>(n->item) : nullptr;
}

// 1, not 0 with nothing written, for a missing out, a missing item, a negative
// index, a null text and a number out of range: a caller told 0 would take whatever
// its double held for the item's value. Text after the number does not matter here.
int gtl_list_get_double(gtl_value* list, int32_t index, double* out) {
    gtl_value* item = gtl_list_get(list, index);
    if (!item || !out) return 1;
    // "3.7abc" gives 3.0 and returns 0, because only readDouble's -1 is a failure here; getDouble
    // would return 1 for the same text.
    if (item->type == GTL_STRING) return readDouble(item->data.s, out) < 0 ? 1 : 0;
    return getDouble(item, out);
}

}  // extern "C"
