// grelmark.cpp -- the client executable's entry point
#include "main.h"

int main(int argc, char** argv) {
    return main_entry(argc, argv);
}
