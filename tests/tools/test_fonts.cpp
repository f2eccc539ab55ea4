// The two fonts in the run directory: real TrueType outlines that the client's
// glyph baker turns into usable bitmaps.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

namespace {

std::vector<unsigned char> read(const std::string &name)
{
    std::ifstream in(std::string(GRELMARK_RUN_DIR) + "/fonts/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char *const fonts[] = {"Fixedsys.ttf", "Terminal.ttf"};

TEST(Fonts, AreTrueTypeWithAGlyphForEveryPrintableCharacter)
{
    for (const char *name : fonts) {
        SCOPED_TRACE(name);
        std::vector<unsigned char> data = read(name);
        ASSERT_GT(data.size(), 1000u);
        // TrueType outlines ("\0\1\0\0" or "true"), not CFF ("OTTO") or a collection.
        bool truetype = (data[0] == 0 && data[1] == 1 && data[2] == 0 && data[3] == 0) ||
                        std::string(data.begin(), data.begin() + 4) == "true";
        EXPECT_TRUE(truetype);
        stbtt_fontinfo info;
        ASSERT_TRUE(stbtt_InitFont(&info, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0)));
        for (int ch = 32; ch <= 126; ch++)
            EXPECT_NE(stbtt_FindGlyphIndex(&info, ch), 0) << "character " << ch;
    }
}

TEST(Fonts, BakeAtSmallAndLargeSizes)
{
    for (const char *name : fonts) {
        std::vector<unsigned char> data = read(name);
        ASSERT_FALSE(data.empty()) << name;
        for (float px : {16.0f, 32.0f}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string((int)px) + " px");
            std::vector<unsigned char> bitmap(512 * 512);
            stbtt_bakedchar chars[95];
            // A positive result means every glyph fitted.
            ASSERT_GT(stbtt_BakeFontBitmap(data.data(), 0, px, bitmap.data(), 512, 512, 32, 95, chars), 0);
            long ink = 0;
            for (unsigned char v : bitmap)
                ink += v;
            EXPECT_GT(ink, 0);
            for (int i = 0; i < 95; i++) {
                EXPECT_GT(chars[i].xadvance, 0) << "character " << 32 + i;
                // Monospaced: the HUD lines up columns by character count.
                EXPECT_FLOAT_EQ(chars[i].xadvance, chars['M' - 32].xadvance) << "character " << 32 + i;
            }
            EXPECT_GT(chars['W' - 32].x1 - chars['W' - 32].x0, 0) << "W has no ink";
        }
    }
}

} // namespace
