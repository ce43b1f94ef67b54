#pragma once
/* Dynamically typed values with a plain-function interface. Each record carries
 * its type code and its own operations, so containers copy, count, print and
 * free mixed items without knowing their types. Results: 0 success, 1 failure
 * (or a null record). No locks: one thread at a time per value and its
 * containers. Nothing is logged. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    GTL_STRING = 1,
    GTL_STRING_REF = 2, /* only a requested type of gtl_value_get_as */
    GTL_INT = 3,
    GTL_BOOL = 4,
    GTL_DOUBLE = 5,
    GTL_FRACTION = 6,
    GTL_VOIDPTR = 7,
    GTL_ANY = 8, /* gtl_value_new: copy the given value; gtl_value_get_as: the record itself */
    GTL_MAP = 9,
    GTL_LIST = 10,
    GTL_ARRAY = 11,
    GTL_QUEUE = 12 /* reserved for the worker pools' queues; never made here */
};

typedef struct gtl_value gtl_value;
typedef struct gtl_node gtl_node;

typedef struct gtl_list {
    gtl_node* first;
    gtl_node* last;
} gtl_list;

struct gtl_node {
    void* item; /* a gtl_value*, or a gtl_pair* in a map's list */
    int32_t flag;
    gtl_node* prev;
    gtl_node* next;
};

typedef struct gtl_pair {
    gtl_value* key;
    gtl_value* value;
} gtl_pair;

typedef int (*gtl_op)(gtl_value* value);
typedef int (*gtl_copy_op)(gtl_value* source, gtl_value* target);
typedef int (*gtl_count_op)(gtl_value* value, int32_t* count);

struct gtl_value {
    int32_t type;
    union {
        char* s;
        int32_t i;
        double d;
        struct {
            int32_t num;
            int32_t den;
        } f;
        void* p;
        gtl_list* list;
    } data;
    /* Containers: 1 when this value owns its list, 0 for a shallow copy that
     * shares another value's list (releasing it then frees nothing). */
    int32_t owner;
    gtl_op init;
    gtl_op release;
    gtl_copy_op copy;
    gtl_copy_op deepCopy;
    gtl_op clear;
    gtl_op reserved1;
    gtl_op reserved2;
    gtl_count_op count;
    gtl_op dump;
    gtl_op destroy;
};

/* Every allocation of the library goes through these; they hold malloc and free. */
extern void* (*gtl_alloc_fn)(size_t size);
extern void (*gtl_free_fn)(void* block);

/* Creation. type 1: source is a text; 3, 4: an int32*; 5: a double*; 6: two
 * int32 (numerator, denominator); 7: the pointer itself; 8: a value to deep-copy;
 * 9, 10, 11: an empty container, filled with a deep copy of source when given.
 * Null for any other code, a missing source where one is needed, or no memory. */
gtl_value* gtl_value_new(int32_t type, const void* source);
gtl_value* gtl_string_new(const char* text);
gtl_value* gtl_int_new(int32_t number);
gtl_value* gtl_bool_new(int32_t flag);
gtl_value* gtl_double_new(double number);
gtl_value* gtl_fraction_new(int32_t numerator, int32_t denominator);
gtl_value* gtl_voidptr_new(void* pointer);
gtl_value* gtl_list_new(void);
gtl_value* gtl_map_new(void);
gtl_value* gtl_array_new(void);
int gtl_string_set(gtl_value* value, const char* text);

/* The init operations: turn a blank or released record into a value of the type. */
int gtl_string_init(gtl_value* value);
int gtl_int_init(gtl_value* value);
int gtl_bool_init(gtl_value* value);
int gtl_double_init(gtl_value* value);
int gtl_fraction_init(gtl_value* value);
int gtl_voidptr_init(gtl_value* value);
int gtl_list_init(gtl_value* value);
int gtl_map_init(gtl_value* value);
int gtl_array_init(gtl_value* value);

/* Generic forms of the record's own operations (1 for a null record or a missing operation). */
int gtl_value_copy(gtl_value* source, gtl_value* target);
int gtl_value_count(gtl_value* value, int32_t* count);
int gtl_value_destroy(gtl_value* value);

/* Reads the value as another type into out:
 *   1 text: out is a char buffer of *size bytes, always zero-terminated;
 *   2: out receives the string value's own text pointer (no copy);
 *   3 int32, 4 Boolean int32, 5 double;
 *   6 fraction: out receives the numerator, *size the denominator;
 *   7: the pointer of a voidptr; 8: out receives the record itself;
 *   9, 10, 11: the record itself when its type is that container.
 * Codes outside 1..11 return 0 and write nothing. Text that is not wholly a number
 * returns 1 with what was read written (0 when nothing was); conversions that would
 * divide by a zero denominator or overflow int32 return 1 and write nothing: in C
 * such a division or conversion is undefined, and its result no number. */
int gtl_value_get_as(gtl_value* value, int32_t type, void* out, int* size);

/* Deep copies: the target is released and re-initialised as the container type. */
int gtl_list_copy(gtl_value* source, gtl_value* target);
int gtl_array_copy(gtl_value* source, gtl_value* target);
int gtl_map_copy(gtl_value* source, gtl_value* target);
int gtl_map_clear(gtl_value* map);

/* Pairs hold copies of key and value; both are destroyed with the pair. */
gtl_pair* gtl_pair_new(gtl_value* key, gtl_value* value);
int gtl_pair_free(gtl_pair* pair);

/* Raw lists of nodes. None of these frees an item. */
gtl_list* gtl_list_create(void);
int gtl_list_link_before(gtl_list* list, gtl_node* node, gtl_node* newNode);
int gtl_list_insert_value(gtl_list* list, gtl_node* node, void* item);
int gtl_list_insert_after(gtl_list* list, gtl_node* node, void* item);
int gtl_list_unlink(gtl_list* list, gtl_node* node);
int gtl_list_clear(gtl_list* list);
int gtl_list_free(gtl_list* list);

/* List values. */
int gtl_list_free_values(gtl_value* list);
int gtl_list_append_int(gtl_value* list, int32_t number);
int gtl_list_append_string(gtl_value* list, const char* text);
int gtl_list_prepend_string(gtl_value* list, const char* text);
/* The item at index read as a double; 1 when the index is past the end or the
 * item cannot be read as a number. */
int gtl_list_get_double(gtl_value* list, int32_t index, double* out);
/* The item at index (null past the end). */
gtl_value* gtl_list_get(gtl_value* list, int32_t index);

#ifdef __cplusplus
}
#endif
