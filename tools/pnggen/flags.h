// Country codes of the flag atlas "png/ui/flags.png" and where each flag sits.
#pragma once
#include <string_view>

inline constexpr int FLAG_COUNT = 251;
inline constexpr int FLAG_ATLAS_SIZE = 256;
inline constexpr int FLAG_WIDTH = 18;
inline constexpr int FLAG_HEIGHT = 12;
inline constexpr int FLAGS_PER_ROW = 14;

// Sorted by byte comparison, as the client bisects it.
extern const char *const flag_codes[FLAG_COUNT];

// Index of a code in the table, or -1.
int flag_index(std::string_view code);
// Top-left pixel of the flag of table index i; any index outside the table gives
// the cell of unknown codes.
void flag_cell(int index, int *x, int *y);
