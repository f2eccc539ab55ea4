// Country codes of the flag atlas "png/ui/flags.png" and where each flag sits.
#pragma once
#include <string_view>

#include "texture_flags.h"

inline constexpr int FLAG_COUNT = TEXTURE_FLAG_COUNT;
inline constexpr int FLAG_ATLAS_SIZE = 256;
inline constexpr int FLAG_WIDTH = 18;
inline constexpr int FLAG_HEIGHT = 12;
inline constexpr int FLAGS_PER_ROW = TEXTURE_FLAGS_PER_ROW;

// The client's table: sorted by byte comparison, as the client bisects it.
inline constexpr const char *const *flag_codes = TEXTURE_FLAG_CODES;

// Index of a code in the table, or -1.
int flag_index(std::string_view code);
// Top-left pixel of the flag of table index i; any index outside the table gives
// the cell of unknown codes.
void flag_cell(int index, int *x, int *y);
