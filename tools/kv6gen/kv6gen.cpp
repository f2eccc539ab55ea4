// kv6gen <source dir> <output dir> <model>...: turns assets/kv6/<model>.kvt
// into <output dir>/<model>.kv6 for every model named.
#include <cstdio>
#include <string>

#include "kv6_model.h"

// Loads, encodes and writes one model after another. A model that fails is reported and counted
// but does not stop the rest; the exit status is 1 if at least one failed and 2 for too few
// arguments.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: kv6gen <source dir> <output dir> <model>...\n");
        return 2;
    }
    const std::string src = argv[1], dst = argv[2];
    int failed = 0;
    for (int i = 3; i < argc; i++) {
        // A fresh grid and message for each model, so nothing carries over.
        VoxModel m;
        std::string error;
        if (!kvt_load(src, argv[i], &m, &error)) {
            std::fprintf(stderr, "kv6gen: %s\n", error.c_str());
            failed++;
            continue;
        }
        const std::string path = dst + "/" + argv[i] + ".kv6";
        if (!kvt_write_file(path, kv6_encode(m))) {
            std::fprintf(stderr, "kv6gen: cannot write %s\n", path.c_str());
            failed++;
        }
    }
    return failed ? 1 : 0;
}
