// The worker queues' item list: a typed value of type 12 whose nodes hold
// type-7 values pointing at messages.
#include <cstdio>
#include <cstring>

#include "engine/gil/gil_workerpool.h"
#include "sdk-core/platform/gtl_value.h"

namespace {

// Empties the list but keeps it for further pushes. Each value is destroyed before its node is
// unlinked, because the pointer to it is read from the node.
int queueClear(gtl_value* list) {
    if (!list || !list->data.list) return 1;
    if (!list->owner) return 0;  // a shallow copy frees nothing of the shared nodes
    gtl_list* nodes = list->data.list;
    while (gtl_node* n = nodes->first) {
        gtl_value_destroy(static_cast<gtl_value*>(n->item));
        gtl_list_unlink(nodes, n);
    }
    return 0;
}

// Leaves the record without a list. Only an owner frees nodes; a shallow copy just drops its
// pointer. A second call finds no list and does nothing more.
int queueRelease(gtl_value* list) {
    if (!list) return 1;
    queueClear(list);
    if (list->owner && list->data.list) gtl_list_free(list->data.list);
    list->data.list = nullptr;
    list->owner = 0;
    return 0;
}

// Makes target an empty queue list for a copy of source: 0 go on, 1 failed,
// -1 nothing to do (target is source).
int freshTarget(gtl_value* source, gtl_value* target) {
    if (!source || !target || source->type != GTL_QUEUE) return 1;
    // This test must come before the release, which would otherwise destroy the source's own
    // items.
    if (source == target) return -1;
    if (target->release) target->release(target);
    // Zeroing clears the list pointer, so the init below creates a new list and marks the target
    // as its owner.
    std::memset(target, 0, sizeof *target);
    return gil_queue_ops_init(target) != 0 ? 1 : 0;
}

int queueShare(gtl_value* source, gtl_value* target) {
    if (int rc = freshTarget(source, target)) return rc < 0 ? 0 : rc;
    // The empty list that freshTarget made is freed before the pointer is replaced. From here on
    // the source must outlive the target.
    gtl_list_free(target->data.list);
    target->data.list = source->data.list;
    target->owner = 0;
    return 0;
}

// Copies are appended at the back, which keeps the source's order. An item that fails to copy
// still gets a zeroed entry, so positions match, and the result is 1. A failed allocation or
// insertion stops at once and leaves the part copied so far.
int queueDeepCopy(gtl_value* source, gtl_value* target) {
    if (int rc = freshTarget(source, target)) return rc < 0 ? 0 : rc;
    int rc = 0;
    for (gtl_node* n = source->data.list ? source->data.list->first : nullptr; n; n = n->next) {
        auto* item = static_cast<gtl_value*>(n->item);
        auto* copy = static_cast<gtl_value*>(gtl_alloc_fn(sizeof(gtl_value)));
        if (!copy) return 1;
        // The copy is zeroed because a deep copy may look at its target's release pointer first,
        // as freshTarget does.
        std::memset(copy, 0, sizeof *copy);
        if (!item || !item->deepCopy || item->deepCopy(item, copy) != 0) rc = 1;
        if (gtl_list_insert_after(target->data.list, target->data.list->last, copy) != 0) {
            gtl_value_destroy(copy);
            return 1;
        }
    }
    return rc;
}

int queueCount(gtl_value* list, int32_t* count) {
    if (!list || !count) return 1;
    int32_t n = 0;
    for (gtl_node* node = list->data.list ? list->data.list->first : nullptr; node; node = node->next) ++n;
    *count = n;
    return 0;
}

int queueReserved(gtl_value*) { return 0; }

int queuePrint(gtl_value* list) {
    if (!list) return 1;
    int i = 0;
    for (gtl_node* n = list->data.list ? list->data.list->first : nullptr; n; n = n->next, ++i) {
        char text[76] = {};
        int size = sizeof text;
        gtl_value_get_as(static_cast<gtl_value*>(n->item), GTL_STRING, text, &size);
        std::printf("%d: %s\n", i, text);
    }
    return 0;
}

int queueFree(gtl_value* list) {
    if (!list) return 1;
    queueRelease(list);
    gtl_free_fn(list);
    return 0;
}

}  // namespace

extern "C" {

// An existing list and its owner flag are kept, so a second call only sets the operations again.
// The record must be zeroed or valid beforehand, as its list pointer is read.
int gil_queue_ops_init(gtl_value* list) {
    if (!list) return 1;
    if (!list->data.list) {
        list->data.list = gtl_list_create();
        if (!list->data.list) return 1;
        list->owner = 1;
    }
    list->type = GTL_QUEUE;
    list->init = gil_queue_ops_init;
    list->release = queueRelease;
    list->copy = queueShare;
    list->deepCopy = queueDeepCopy;
    list->clear = queueClear;
    list->reserved1 = queueReserved;
    list->reserved2 = queueReserved;
    list->count = queueCount;
    list->dump = queuePrint;
    list->destroy = queueFree;
    return 0;
}

gtl_value* gil_queue_new(void) {
    auto* list = static_cast<gtl_value*>(gtl_alloc_fn(sizeof(gtl_value)));
    if (!list) return nullptr;
    std::memset(list, 0, sizeof *list);
    if (gil_queue_ops_init(list) != 0) {
        gtl_free_fn(list);
        return nullptr;
    }
    return list;
}

// New messages go in at the front and are received from the back, so the first in is the first
// out. The caller holds the queue's lock, and keeps the message when this returns 1.
int gil_workerpool_queue_push(gtl_value* list, gil_workerpool_message* message) {
    if (!list || !list->data.list) return 1;
    gtl_value* item = gtl_voidptr_new(message);
    if (!item) return 1;
    if (gtl_list_insert_value(list->data.list, list->data.list->first, item) != 0) {
        gtl_value_destroy(item);
        return 1;
    }
    return 0;
}

}  // extern "C"
