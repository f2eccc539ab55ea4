// bench_support.h -- what several benchmarks share: a clock and the free-thread meshing floor
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

#include "chunk.h"
#include "map.h"

namespace {

double clock_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void job(chunk_worker* w, int chunk, int mesher) {
    w->chunk = chunk;
    w->x = (chunk % CHUNK_GRID) * CHUNK_SIZE;
    w->z = (chunk / CHUNK_GRID) * CHUNK_SIZE;
    map_job_begin();
    if(mesher == CHUNK_MESH_TEXTURED)
        chunk_generate_textured(w);
    else if(mesher)
        chunk_generate_greedy(w);
    else
        chunk_generate_naive(w);
    map_job_end();
}

// The floor: the same meshers over all 1024 chunks on as many free threads
// as the game starts workers, with nothing between the jobs. Median of five.
[[maybe_unused]] double mesh_floor_seconds(bool greedy) {
    int threads = chunk_worker_count_for((int)sysconf(_SC_NPROCESSORS_ONLN));
    std::vector<chunk_worker> workers(threads);
    for(chunk_worker& w : workers)
        memset(&w, 0, sizeof(w));
    std::vector<double> runs;
    for(int run = 0; run < 5; run++) {
        double start = clock_seconds();
        std::atomic<int> next{0};
        std::vector<std::thread> pool;
        for(int t = 0; t < threads; t++) {
            pool.emplace_back([&, t] {
                int chunk;
                while((chunk = next.fetch_add(1)) < CHUNK_COUNT)
                    job(&workers[t], chunk, greedy);
            });
        }
        for(std::thread& t : pool)
            t.join();
        runs.push_back(clock_seconds() - start);
    }
    for(chunk_worker& w : workers) {
        free(w.positions);
        free(w.colours);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

} // namespace
