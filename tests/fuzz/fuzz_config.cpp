// Arbitrary "config.ini" text through the reader and the writer.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "main.h"
#include "window.h"

// Parses the input over fresh defaults, then formats the resulting entries into a buffer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char* text = (char*)malloc(size + 1);
    memcpy(text, data, size);
    text[size] = 0;
    // Settings, bindings and config_file outlive a call, so each input starts by resetting them.
    settings_defaults(&settings);
    bindings_reset();
    if(list_is_ready(&config_file))
        list_clear(&config_file);
    config_parse(text);
    config_update_entries();
    // This call only measures; the buffer gets one byte more.
    int length = config_format(nullptr, 0);
    char* out = (char*)malloc((size_t)length + 1);
    config_format(out, length + 1);
    free(out);
    free(text);
    return 0;
}
