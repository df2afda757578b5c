#include "methods/thread_count.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <sched.h>
#include <thread>

namespace {

int ProcessorsToRunOn() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace

int ThreadCountFor(const char* setting) {
    long n = 0;
    if (setting && *setting) {
        char* end = nullptr;
        errno = 0;
        n = std::isdigit(static_cast<unsigned char>(*setting)) ? std::strtol(setting, &end, 10) : 0;
        if (!end || *end != '\0' || errno == ERANGE) n = 0;
    }
    // The processors of the process's affinity mask (taskset). A number out of range, however
    // large, is no number of threads either.
    if (n <= 0 || n > kMaxThreads) n = ProcessorsToRunOn();
    return static_cast<int>(std::clamp<long>(n, 1, kMaxThreads));
}

int ThreadCount() { return ThreadCountFor(std::getenv("VEK_THREADS")); }
