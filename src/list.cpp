// list.cpp -- growable array of fixed-size elements
#include "list.h"

#include <cstdlib>
#include <cstring>

#include "log.h"

// Keeps equal-sized elements back to back in one heap block that grows and shrinks through
// realloc. The element size set here scales the offsets and must be above 0 before anything is
// added. Adding or removing can move the block, which makes earlier element pointers stale.
void list_init(list* l, int element_size) {
    l->data = nullptr;
    l->count = 0;
    l->element_size = element_size;
    l->capacity = 0;
}

bool list_is_ready(const list* l) {
    return l->element_size > 0;
}

void* list_add(list* l, const void* element) {
    if(l->capacity < l->element_size * (l->count + 1)) {
        // Capacity is in bytes: 12-byte elements grow it by 768. One step is enough, since count
        // rises by one per call.
        l->capacity += l->element_size * 64;
        void* grown = realloc(l->data, (size_t)l->capacity);
        CHECK_ALLOCATION(grown, "list_add");
        l->data = grown;
    }
    char* slot = (char*)l->data + (size_t)l->count * l->element_size;
    if(element)
        memcpy(slot, element, (size_t)l->element_size);
    else
        memset(slot, 0, (size_t)l->element_size);
    l->count++;
    return slot;
}

void list_remove(list* l, int index) {
    if(index < 0 || index >= l->count)
        return;
    int count_before = l->count;
    char* base = (char*)l->data;
    // Closes the gap and keeps the order; memmove because the ranges overlap.
    memmove(base + (size_t)index * l->element_size, base + (size_t)(index + 1) * l->element_size,
            (size_t)(l->count - index - 1) * l->element_size);
    l->count--;

    int candidate = l->capacity - 64 * l->element_size;
    // With room for 128 elements it shrinks to 64 only if fewer than 32 were held before the
    // removal. Room for 64 is never reduced, as candidate is then 0.
    if(candidate > 0 && count_before * l->element_size < candidate - 32 * l->element_size) {
        void* shrunk = realloc(l->data, (size_t)candidate);
        CHECK_ALLOCATION(shrunk, "list_remove");
        l->data = shrunk;
        l->capacity = candidate;
    }
}

void list_clear(list* l) {
    // Keeps room for 64 elements but reports none, so the next add grows
    // the recorded room again.
    void* data = realloc(l->data, (size_t)l->element_size * 64);
    CHECK_ALLOCATION(data, "list_clear");
    l->data = data;
    l->count = 0;
    l->capacity = 0;
}

int list_count(const list* l) {
    return l->count;
}

void* list_at(const list* l, int index) {
    return (char*)l->data + (size_t)index * l->element_size;
}

void list_free(list* l) {
    free(l->data);
    l->data = nullptr;
    l->count = 0;
    l->capacity = 0;
}
