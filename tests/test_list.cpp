// Growth, shrink and clear rules of the growable list.
#include <gtest/gtest.h>

#include "list.h"

namespace {

// capacity counts bytes, so it is divided by the element size.
int room_in_elements(const list& l) {
    return l.capacity / l.element_size;
}

// Room grows in steps of 64 elements: at 12 bytes each the first step is 768 bytes, and the 65th
// add doubles it.
TEST(List, GrowsBy64ElementsAtATime) {
    list l;
    list_init(&l, 12);
    EXPECT_TRUE(list_is_ready(&l));
    list_add(&l, nullptr);
    EXPECT_EQ(room_in_elements(l), 64);
    for(int i = 1; i < 64; i++)
        list_add(&l, nullptr);
    EXPECT_EQ(room_in_elements(l), 64);
    list_add(&l, nullptr); // the 65th element
    EXPECT_EQ(room_in_elements(l), 128);
    EXPECT_EQ(list_count(&l), 65);
    list_free(&l);
}

TEST(List, NeverCreatedIsNotReady) {
    list l = {nullptr, 0, 0, 0};
    EXPECT_FALSE(list_is_ready(&l));
}

TEST(List, AddCopiesOrZeroes) {
    list l;
    list_init(&l, sizeof(int) * 3);
    int a[3] = {1, 2, 3};
    list_add(&l, a);
    int* zero = (int*)list_add(&l, nullptr);
    // The OR is 0 only if all three ints are.
    EXPECT_EQ(zero[0] | zero[1] | zero[2], 0);
    int* first = (int*)list_at(&l, 0);
    EXPECT_EQ(first[0], 1);
    EXPECT_EQ(first[2], 3);
    list_free(&l);
}

TEST(List, RemoveKeepsOrder) {
    list l;
    list_init(&l, sizeof(int));
    for(int i = 0; i < 5; i++)
        list_add(&l, &i);
    list_remove(&l, 1);
    int expected[] = {0, 2, 3, 4};
    ASSERT_EQ(list_count(&l), 4);
    for(int i = 0; i < 4; i++)
        EXPECT_EQ(*(int*)list_at(&l, i), expected[i]);
    list_remove(&l, 3); // the last one
    EXPECT_EQ(list_count(&l), 3);
    EXPECT_EQ(*(int*)list_at(&l, 2), 3);
    list_free(&l);
}

struct ShrinkCase {
    int count;
    int room_before;
    int room_after;
};

class ListShrink : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(ListShrink, ShrinksOnlyWellBelowRoom) {
    const ShrinkCase& c = GetParam();
    list l;
    list_init(&l, 4);
    // Each room_before is a multiple of 64, so filling the list gives exactly that room. Element i
    // holds i, so after the removal index 0 must read 1.
    for(int i = 0; i < c.room_before; i++)
        list_add(&l, &i);
    // Same room, fewer elements in use: the state a list reaches after
    // removals that stayed above the shrink threshold.
    l.count = c.count;
    ASSERT_EQ(room_in_elements(l), c.room_before);
    list_remove(&l, 0);
    EXPECT_EQ(room_in_elements(l), c.room_after);
    EXPECT_EQ(list_count(&l), c.count - 1);
    EXPECT_EQ(*(int*)list_at(&l, 0), 1);
    list_free(&l);
}

// The limit lies at 96 free elements before the removal: 160 of 256 and 32 of 128 leave 96 and
// keep their room, while 159 and 31 leave 97 and give up 64.
INSTANTIATE_TEST_SUITE_P(Cases, ListShrink,
                         ::testing::Values(ShrinkCase{150, 256, 192}, ShrinkCase{160, 256, 256},
                                           ShrinkCase{159, 256, 192}, ShrinkCase{10, 64, 64},
                                           ShrinkCase{31, 128, 64}, ShrinkCase{32, 128, 128}));

// Clearing sets capacity to 0 along with the count, so the next add finds no room and starts again
// at 64, not at the 256 that 200 elements needed.
TEST(List, ClearKeepsStorageButGrowsAgain) {
    list l;
    list_init(&l, 8);
    for(int i = 0; i < 200; i++)
        list_add(&l, nullptr);
    list_clear(&l);
    EXPECT_EQ(list_count(&l), 0);
    EXPECT_EQ(l.capacity, 0);
    list_add(&l, nullptr);
    EXPECT_EQ(room_in_elements(l), 64);
    list_free(&l);
}

} // namespace
