#include "methods/thread_count.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <omp.h>

int ThreadCountFor(const char* setting) {
    long n = 0;
    if (setting && *setting) {
        char* end = nullptr;
        n = std::isdigit(static_cast<unsigned char>(*setting)) ? std::strtol(setting, &end, 10) : 0;
        if (!end || *end != '\0') n = 0;
    }
    // omp_get_num_procs counts the processors of the process's affinity mask (taskset).
    if (n <= 0) n = omp_get_num_procs();
    return static_cast<int>(std::clamp<long>(n, 1, kMaxThreads));
}

int ThreadCount() { return ThreadCountFor(std::getenv("VEK_THREADS")); }
