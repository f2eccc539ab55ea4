// impair_proxy_main.cpp -- the impairment proxy as a program, for trying the client by hand
//
// Usage: impair_proxy <upstream port> [delay ms] [jitter ms] [loss] [duplicate] [reorder] [reorder extra ms]
// The same impairment applies both ways. Prints "port N" and runs until
// standard input ends; a line "stall <ms>" on standard input starts a stall.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "impair_proxy.h"

int main(int argc, char** argv) {
    if(argc < 2) {
        fprintf(stderr, "usage: %s <upstream port> [delay ms] [jitter ms] [loss] [duplicate] [reorder] [reorder ms]\n",
                argv[0]);
        return 2;
    }
    ImpairDirection d;
    d.delay_ms = argc > 2 ? atoi(argv[2]) : 0;
    d.jitter_ms = argc > 3 ? atoi(argv[3]) : 0;
    d.loss = argc > 4 ? atof(argv[4]) : 0;
    d.duplicate = argc > 5 ? atof(argv[5]) : 0;
    d.reorder = argc > 6 ? atof(argv[6]) : 0;
    d.reorder_extra_ms = argc > 7 ? atoi(argv[7]) : 0;
    ImpairProxy* proxy = impair_proxy_start(atoi(argv[1]), d, d, 1);
    if(!proxy) {
        fprintf(stderr, "could not start the proxy\n");
        return 1;
    }
    printf("port %d\n", impair_proxy_port(proxy));
    fflush(stdout);
    char line[128];
    while(fgets(line, sizeof(line), stdin)) {
        int ms;
        if(sscanf(line, "stall %d", &ms) == 1)
            impair_proxy_stall(proxy, ms);
    }
    impair_proxy_stop(proxy);
    return 0;
}
