// list.h -- growable array of fixed-size elements
#pragma once

#include <cstdint>

// Grows by 64 elements at a time and shrinks by 64 only well below its room,
// so adding and removing at a boundary never reallocates each time.
struct list {
    void* data;       // element storage, owned by the list
    int count;        // elements in use
    int element_size; // bytes per element; 0 = never created
    int capacity;     // bytes allocated for data
};

void list_init(list* l, int element_size);
bool list_is_ready(const list* l);
// Appends a copy of element (or zero bytes when element is null); returns the
// new element. Pointers into the list stay valid until the next add, remove
// or clear.
void* list_add(list* l, const void* element);
void list_remove(list* l, int index);
void list_clear(list* l);
int list_count(const list* l);
// No bounds check: callers iterate 0 <= index < count.
void* list_at(const list* l, int index);
// Releases the storage; the list is ready again with no elements.
void list_free(list* l);
