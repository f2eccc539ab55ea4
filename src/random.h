// random.h -- the program's 15-bit generator (seed * 214013 + 2531011), shared by the map's dirt colours and weapon spread
#pragma once

#include <cstdint>

int main_random();
void main_random_seed(int seed); // the generator starts at seed 1
int main_random_state();          // what main_random_seed would restore
// The generator's state after that many draws from state, without drawing.
uint32_t main_random_advance(uint32_t state, uint64_t draws);
