// random.cpp -- the program's shared 15-bit generator
#include "random.h"

static int random_seed = 1;

int main_random() {
    random_seed = (int)((unsigned)random_seed * 214013u + 2531011u);
    return (random_seed >> 16) & 0x7fff;
}

void main_random_seed(int seed) {
    random_seed = seed;
}

int main_random_state() {
    return random_seed;
}

uint32_t main_random_advance(uint32_t state, uint64_t draws) {
    // Each draw is the affine map s -> a s + c (mod 2^32); squaring it k
    // times gives the map of 2^k draws, so any count takes 64 steps at most.
    uint32_t a = 214013u, c = 2531011u;
    while(draws) {
        if(draws & 1)
            state = state * a + c;
        c = c * a + c;
        a = a * a;
        draws >>= 1;
    }
    return state;
}
