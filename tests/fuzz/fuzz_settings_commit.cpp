// Arbitrary typed text committed to an integer, a float and a text setting:
// whatever is typed, a number stays within 0..maximum and text within its length.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "hud.h"
#include "hud_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The edit line holds at most HUD_TEXT_MAX characters.
    if(size > HUD_TEXT_MAX)
        size = HUD_TEXT_MAX;
    char text[HUD_TEXT_MAX + 1];
    memcpy(text, data, size);
    text[size] = 0;

    int integer = 7;
    float real = 0.5f;
    char name[16] = "player";
    ConfigSetting s = {};
    s.type = CONFIG_INT;
    s.max = 16;
    s.value = &integer;
    hud_settings_commit(&s, text);
    if(integer < 0 || integer > 16)
        abort();
    s.type = CONFIG_FLOAT;
    s.max = CONFIG_NO_MAXIMUM;
    s.value = &real;
    hud_settings_commit(&s, text);
    if(!(real >= 0.0f && real <= (float)CONFIG_NO_MAXIMUM))
        abort();
    s.type = CONFIG_TEXT;
    s.max = 15;
    s.value = name;
    hud_settings_commit(&s, text);
    if(strlen(name) > 15)
        abort();
    return 0;
}
