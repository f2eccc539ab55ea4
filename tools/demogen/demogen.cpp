// demogen fixture <out.demo>               the short fixture game
// demogen game <out.demo> <minutes> <players>   a long synthesised game
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demo_synth.h"

int main(int argc, char** argv) {
    if(argc == 3 && !strcmp(argv[1], "fixture"))
        return demo_synth_write(argv[2], demo_synth_fixture()) ? 0 : 1;
    if(argc == 5 && !strcmp(argv[1], "game"))
        return demo_synth_write(argv[2], demo_synth_game(atoi(argv[3]), atoi(argv[4]))) ? 0 : 1;
    fprintf(stderr, "usage: demogen fixture <out.demo> | demogen game <out.demo> <minutes> <players>\n");
    return 2;
}
