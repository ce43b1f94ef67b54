#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "sdk-core/platform/gtl_value.h"

namespace {

struct ValueDeleter {
    void operator()(gtl_value* v) const { gtl_value_destroy(v); }
};
using Value = std::unique_ptr<gtl_value, ValueDeleter>;

constexpr int kUntouched = -99;

// Converts and renders what was written ("-" when nothing was), so that every
// combination of the matrix fits one table.
std::string convert(gtl_value* v, int type, int* rc, int textSize = 64) {
    switch (type) {
        case GTL_STRING: {
            char buf[64];
            std::memset(buf, '#', sizeof buf);
            int size = textSize;
            *rc = gtl_value_get_as(v, type, buf, &size);
            return buf[0] == '#' ? "-" : std::string(buf, strnlen(buf, sizeof buf));
        }
        case GTL_INT:
        case GTL_BOOL: {
            int32_t out = kUntouched;
            *rc = gtl_value_get_as(v, type, &out, nullptr);
            return out == kUntouched ? "-" : std::to_string(out);
        }
        case GTL_DOUBLE: {
            double out = kUntouched;
            *rc = gtl_value_get_as(v, type, &out, nullptr);
            if (out == kUntouched) return "-";
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g", out);
            return buf;
        }
        case GTL_FRACTION: {
            int32_t num = kUntouched;
            int den = kUntouched;
            *rc = gtl_value_get_as(v, type, &num, &den);
            return num == kUntouched ? "-" : std::to_string(num) + "/" + std::to_string(den);
        }
        default: {
            void* out = nullptr;
            *rc = gtl_value_get_as(v, type, &out, nullptr);
            return out == nullptr ? "-" : out == static_cast<void*>(v) ? "self" : "ptr";
        }
    }
}

Value fraction(int32_t num, int32_t den) { return Value(gtl_fraction_new(num, den)); }

}  // namespace

TEST(GtlValue, ConversionMatrix) {
    struct Row {
        const char* name;
        std::function<Value()> make;
        int type;
        int rc;
        const char* out;
        int textSize = 64;
    } rows[] = {
        // from strings
        {"OFF as bool", [] { return Value(gtl_string_new("OFF")); }, GTL_BOOL, 0, "0"},
        {"No as bool", [] { return Value(gtl_string_new("No")); }, GTL_BOOL, 0, "0"},
        {"yes as bool", [] { return Value(gtl_string_new("yes")); }, GTL_BOOL, 0, "1"},
        {"empty as bool", [] { return Value(gtl_string_new("")); }, GTL_BOOL, 0, "0"},
        {"42 as int", [] { return Value(gtl_string_new("42")); }, GTL_INT, 0, "42"},
        {"12abc as int writes 12", [] { return Value(gtl_string_new("12abc")); }, GTL_INT, 1, "12"},
        {"x as int reads 0", [] { return Value(gtl_string_new("x")); }, GTL_INT, 1, "0"},
        {"empty as int reads 0", [] { return Value(gtl_string_new("")); }, GTL_INT, 0, "0"},
        {"x as double reads 0", [] { return Value(gtl_string_new("x")); }, GTL_DOUBLE, 1, "0"},
        {"int overflow", [] { return Value(gtl_string_new("99999999999")); }, GTL_INT, 1, "-"},
        {"3.7 as double keeps its integer part", [] { return Value(gtl_string_new("3.7")); }, GTL_DOUBLE, 0, "3"},
        {"3.7x as double writes 3", [] { return Value(gtl_string_new("3.7x")); }, GTL_DOUBLE, 1, "3"},
        {"text as text", [] { return Value(gtl_string_new("abc")); }, GTL_STRING, 0, "abc"},
        {"text cut to buffer", [] { return Value(gtl_string_new("abcdef")); }, GTL_STRING, 0, "abc", 4},
        {"text into no room", [] { return Value(gtl_string_new("abc")); }, GTL_STRING, 1, "-", 0},
        {"7 as fraction", [] { return Value(gtl_string_new("7")); }, GTL_FRACTION, 0, "7/-99"},
        {"text as pointer", [] { return Value(gtl_string_new("a")); }, GTL_VOIDPTR, 1, "-"},
        // from ints and bools
        {"int as text", [] { return Value(gtl_int_new(-5)); }, GTL_STRING, 0, "-5"},
        {"int as double", [] { return Value(gtl_int_new(-3)); }, GTL_DOUBLE, 0, "-3"},
        {"int as bool", [] { return Value(gtl_int_new(5)); }, GTL_BOOL, 0, "1"},
        {"zero int as bool", [] { return Value(gtl_int_new(0)); }, GTL_BOOL, 0, "0"},
        {"int as fraction", [] { return Value(gtl_int_new(5)); }, GTL_FRACTION, 0, "5/1"},
        {"bool keeps its number", [] { return Value(gtl_bool_new(2)); }, GTL_INT, 0, "2"},
        {"bool as text", [] { return Value(gtl_bool_new(2)); }, GTL_STRING, 0, "true"},
        {"false as text", [] { return Value(gtl_bool_new(0)); }, GTL_STRING, 0, "false"},
        // from doubles: integer part of x + 0.5
        {"2.5 as int", [] { return Value(gtl_double_new(2.5)); }, GTL_INT, 0, "3"},
        {"-2.5 as int", [] { return Value(gtl_double_new(-2.5)); }, GTL_INT, 0, "-2"},
        {"huge double as int", [] { return Value(gtl_double_new(1e10)); }, GTL_INT, 1, "-"},
        {"NaN as int", [] { return Value(gtl_double_new(std::nan(""))); }, GTL_INT, 1, "-"},
        {"0.4 as bool", [] { return Value(gtl_double_new(0.4)); }, GTL_BOOL, 0, "0"},
        {"0.5 as bool", [] { return Value(gtl_double_new(0.5)); }, GTL_BOOL, 0, "1"},
        {"huge double as bool", [] { return Value(gtl_double_new(1e20)); }, GTL_BOOL, 0, "1"},
        {"0.1234 as fraction", [] { return Value(gtl_double_new(0.1234)); }, GTL_FRACTION, 0, "123/1000"},
        {"double as text", [] { return Value(gtl_double_new(1.5)); }, GTL_STRING, 0, "1.500000"},
        // from fractions
        {"1/3 as text", [] { return fraction(1, 3); }, GTL_STRING, 0, "0.333333"},
        {"1/4 as double", [] { return fraction(1, 4); }, GTL_DOUBLE, 0, "0.25"},
        {"7/2 as int", [] { return fraction(7, 2); }, GTL_INT, 0, "4"},
        {"0/5 as bool", [] { return fraction(0, 5); }, GTL_BOOL, 0, "0"},
        {"3/4 as fraction", [] { return fraction(3, 4); }, GTL_FRACTION, 0, "3/4"},
        {"1/0 as text", [] { return fraction(1, 0); }, GTL_STRING, 1, "-"},
        {"1/0 as int", [] { return fraction(1, 0); }, GTL_INT, 1, "-"},
        {"1/0 as double", [] { return fraction(1, 0); }, GTL_DOUBLE, 1, "-"},
        // pointers and containers
        {"pointer as int", [] { return Value(gtl_voidptr_new(reinterpret_cast<void*>(0x1234))); }, GTL_INT, 0, "4660"},
        {"pointer as pointer", [] { return Value(gtl_voidptr_new(reinterpret_cast<void*>(0x1234))); }, GTL_VOIDPTR, 0, "ptr"},
        {"pointer as text", [] { return Value(gtl_voidptr_new(nullptr)); }, GTL_STRING, 1, "-"},
        {"list as list", [] { return Value(gtl_list_new()); }, GTL_LIST, 0, "self"},
        {"list as map", [] { return Value(gtl_list_new()); }, GTL_MAP, 1, "-"},
        {"list as int", [] { return Value(gtl_list_new()); }, GTL_INT, 1, "-"},
        {"anything as any", [] { return Value(gtl_int_new(1)); }, GTL_ANY, 0, "self"},
        {"code 0 writes nothing", [] { return Value(gtl_int_new(1)); }, 0, 0, "-"},
        {"code 12 writes nothing", [] { return Value(gtl_int_new(1)); }, GTL_QUEUE, 0, "-"},
    };
    for (const Row& r : rows) {
        Value v = r.make();
        ASSERT_TRUE(v) << r.name;
        int rc = -1;
        std::string out = convert(v.get(), r.type, &rc, r.textSize);
        EXPECT_EQ(rc, r.rc) << r.name;
        EXPECT_EQ(out, r.out) << r.name;
    }
}

TEST(GtlValue, TextReferenceAndMissingArguments) {
    Value s(gtl_string_new("own"));
    char* ref = nullptr;
    EXPECT_EQ(gtl_value_get_as(s.get(), GTL_STRING_REF, &ref, nullptr), 0);
    EXPECT_EQ(ref, s->data.s);
    int32_t n;
    EXPECT_EQ(gtl_value_get_as(nullptr, GTL_INT, &n, nullptr), 1);
    EXPECT_EQ(gtl_value_get_as(s.get(), GTL_INT, nullptr, nullptr), 1);
    EXPECT_EQ(gtl_string_set(s.get(), "changed"), 0);
    EXPECT_STREQ(s->data.s, "changed");
    Value i(gtl_int_new(1));
    EXPECT_EQ(gtl_string_set(i.get(), "x"), 1);
    for (int code : {0, int(GTL_STRING_REF), int(GTL_QUEUE), 13}) EXPECT_EQ(gtl_value_new(code, "x"), nullptr) << code;
}

TEST(GtlList, BuildCopyAndReadByIndex) {
    Value list(gtl_list_new());
    for (int32_t i = 1; i <= 3; ++i)
        ASSERT_EQ(gtl_list_insert_after(list->data.list, list->data.list->last, gtl_int_new(i)), 0);
    Value copy(gtl_value_new(GTL_LIST, list.get()));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->data.list, list->data.list);
    for (int32_t i = 0; i < 3; ++i) {
        double d = 0;
        ASSERT_EQ(gtl_list_get_double(copy.get(), i, &d), 0);
        EXPECT_EQ(d, i + 1);
    }
    double d = -1;
    EXPECT_EQ(gtl_list_get_double(copy.get(), 3, &d), 1);
    EXPECT_EQ(d, -1);
    int32_t count = 0;
    EXPECT_EQ(gtl_value_count(copy.get(), &count), 0);
    EXPECT_EQ(count, 3);

    // No node given on a non-empty list: refused, list unchanged.
    gtl_value* stray = gtl_int_new(9);
    EXPECT_EQ(gtl_list_insert_after(list->data.list, nullptr, stray), 1);
    gtl_value_destroy(stray);
    EXPECT_EQ(gtl_value_count(list.get(), &count), 0);
    EXPECT_EQ(count, 3);
}

TEST(GtlList, MixedItemsDeepCopyAndReadAsDouble) {
    Value list(gtl_list_new());
    gtl_list* l = list->data.list;
    gtl_list_insert_after(l, l->last, gtl_string_new("3.7"));
    gtl_list_insert_after(l, l->last, gtl_fraction_new(1, 4));
    gtl_list_insert_after(l, l->last, gtl_fraction_new(1, 0));
    gtl_list_insert_after(l, l->last, gtl_voidptr_new(nullptr));
    gtl_list_append_int(list.get(), 7);
    gtl_list_prepend_string(list.get(), "first");
    Value inner(gtl_list_new());
    gtl_list_append_int(inner.get(), 5);
    gtl_list_insert_after(l, l->last, gtl_value_new(GTL_ANY, inner.get()));
    gtl_list_insert_after(l, l->last, gtl_string_new("12abc"));

    Value copy(gtl_value_new(GTL_ANY, list.get()));
    ASSERT_TRUE(copy);
    list.reset();  // the copy owns its own items

    struct {
        int index;
        int rc;
        double value;
    } reads[] = {{0, 0, 0}, {1, 0, 3.0}, {2, 0, 0.25}, {3, 1, 0}, {4, 1, 0}, {5, 0, 7}, {6, 1, 0}, {7, 0, 12}};
    for (const auto& r : reads) {
        double d = 0;
        EXPECT_EQ(gtl_list_get_double(copy.get(), r.index, &d), r.rc) << r.index;
        if (r.rc == 0) {
            EXPECT_DOUBLE_EQ(d, r.value) << r.index;
        }
    }
    gtl_value* nested = gtl_list_get(copy.get(), 6);
    ASSERT_NE(nested, nullptr);
    ASSERT_EQ(nested->type, GTL_LIST);
    EXPECT_NE(nested->data.list, inner->data.list);
    double five = 0;
    EXPECT_EQ(gtl_list_get_double(nested, 0, &five), 0);
    EXPECT_EQ(five, 5);
}

// A shallow copy shares the list; whichever is destroyed first, the list is freed once.
TEST(GtlList, ShallowCopiesNeverFreeTwice) {
    for (int type : {GTL_LIST, GTL_ARRAY, GTL_MAP}) {
        Value original(gtl_value_new(type, nullptr));
        ASSERT_TRUE(original);
        Value key(gtl_string_new("k")), val(gtl_int_new(1));
        void* item = type == GTL_MAP ? static_cast<void*>(gtl_pair_new(key.get(), val.get()))
                                     : static_cast<void*>(gtl_int_new(1));
        ASSERT_EQ(gtl_list_insert_after(original->data.list, nullptr, item), 0);

        gtl_value* copy = static_cast<gtl_value*>(std::calloc(1, sizeof(gtl_value)));
        if (type == GTL_MAP) {
            // a map is shallow-copied only into a map
            EXPECT_EQ(gtl_value_copy(original.get(), copy), 1);
            std::free(copy);
            copy = gtl_map_new();
        }
        ASSERT_EQ(gtl_value_copy(original.get(), copy), 0) << type;
        EXPECT_EQ(copy->data.list, original->data.list);
        EXPECT_EQ(copy->owner, 0);
        int32_t count = 0;
        EXPECT_EQ(gtl_value_count(original.get(), &count), 0);
        EXPECT_EQ(count, 1) << type;
        if (type == GTL_LIST) {
            // clearing through the copy empties the one list both share
            EXPECT_EQ(copy->clear(copy), 0);
            EXPECT_EQ(gtl_value_count(original.get(), &count), 0);
            EXPECT_EQ(count, 0);
        }
        EXPECT_EQ(gtl_value_destroy(copy), 0);
        if (type == GTL_ARRAY) {
            // an array never frees its items on release; clear does, and so does
            // the list values' clear
            EXPECT_EQ(gtl_list_free_values(original.get()), 0);
            EXPECT_EQ(gtl_value_count(original.get(), &count), 0);
            EXPECT_EQ(count, 0);
        }
        if (type == GTL_MAP) EXPECT_EQ(gtl_list_free_values(original.get()), 1) << "a map holds pairs";
    }
}

TEST(GtlMap, DeepCopyOwnsItsPairs) {
    Value map(gtl_map_new());
    Value k1(gtl_string_new("name")), v1(gtl_string_new("clip")), k2(gtl_string_new("fps")), v2(gtl_int_new(30));
    gtl_list* l = map->data.list;
    gtl_list_insert_after(l, l->last, gtl_pair_new(k1.get(), v1.get()));
    gtl_list_insert_after(l, l->last, gtl_pair_new(k2.get(), v2.get()));
    gtl_list_insert_after(l, l->last, nullptr);  // an empty node is skipped by the copy

    Value copy(gtl_value_new(GTL_MAP, map.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(gtl_map_clear(map.get()), 0);
    int32_t count = -1;
    gtl_value_count(map.get(), &count);
    EXPECT_EQ(count, 0);
    gtl_value_count(copy.get(), &count);
    EXPECT_EQ(count, 2);
    auto* second = static_cast<gtl_pair*>(copy->data.list->last->item);
    EXPECT_STREQ(second->key->data.s, "fps");
    EXPECT_EQ(second->value->data.i, 30);
    EXPECT_EQ(gtl_map_clear(k1.get()), 1);
    // A map's items are pairs: list operations refuse it instead of misreading them.
    double d;
    EXPECT_EQ(gtl_list_append_int(copy.get(), 1), 1);
    EXPECT_EQ(gtl_list_get_double(copy.get(), 0, &d), 1);
    EXPECT_EQ(gtl_pair_new(k1.get(), nullptr), nullptr);
}

TEST(GtlList, RawListLinking) {
    gtl_list* l = gtl_list_create();
    int a = 1, b = 2, c = 3;
    ASSERT_EQ(gtl_list_insert_value(l, nullptr, &b), 0);        // only node
    ASSERT_EQ(gtl_list_insert_value(l, l->first, &a), 0);       // new first
    ASSERT_EQ(gtl_list_insert_value(l, nullptr, &c), 0);        // at the end
    EXPECT_EQ(l->first->item, &a);
    EXPECT_EQ(l->first->next->item, &b);
    EXPECT_EQ(l->last->item, &c);
    EXPECT_EQ(gtl_list_unlink(l, l->last), 0);
    EXPECT_EQ(l->last->item, &b);
    EXPECT_EQ(l->last->next, nullptr);
    EXPECT_EQ(gtl_list_unlink(l, l->first), 0);
    EXPECT_EQ(l->first, l->last);
    EXPECT_EQ(l->first->prev, nullptr);
    EXPECT_EQ(gtl_list_clear(l), 0);
    EXPECT_EQ(l->first, nullptr);
    EXPECT_EQ(gtl_list_free(l), 0);
    EXPECT_EQ(gtl_list_free(nullptr), 1);
}

namespace {
int gAllocsLeft = 0;
void* failingAlloc(size_t size) { return gAllocsLeft-- > 0 ? std::malloc(size) : nullptr; }
}  // namespace

// Memory that runs out at any allocation gives a clean failure, never a crash
// or a half-built value handed back.
TEST(GtlList, RunningOutOfMemoryFailsCleanly) {
    Value source(gtl_list_new());
    gtl_list_append_int(source.get(), 1);
    gtl_list_prepend_string(source.get(), "two");
    gtl_list_insert_after(source->data.list, source->data.list->last, gtl_fraction_new(1, 2));
    for (int budget = 0; budget < 12; ++budget) {
        gAllocsLeft = budget;
        gtl_alloc_fn = failingAlloc;
        gtl_value* copy = gtl_value_new(GTL_LIST, source.get());
        gtl_value* text = gtl_string_new("x");
        gtl_alloc_fn = std::malloc;
        if (copy) {
            int32_t count = 0;
            gtl_value_count(copy, &count);
            EXPECT_EQ(count, 3) << budget;
        }
        gtl_value_destroy(copy);
        gtl_value_destroy(text);
    }
}
