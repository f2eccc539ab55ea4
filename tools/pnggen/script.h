// Image sources: a small line-based drawing language (shapes, pixel grids with a
// palette, macros, flag cells) that the PNG generator turns into a canvas.
#pragma once
#include <string>

#include "canvas.h"

struct ScriptError {
    int line = 0; // 1-based; 0 when the error concerns the whole source
    std::string message;
};

// Runs a whole source. On failure returns false with err filled in; the canvas
// is then incomplete.
bool script_run(const std::string &text, Canvas *out, ScriptError *err);
