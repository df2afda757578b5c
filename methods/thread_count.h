#pragma once
// How many threads a run of the methods uses: VEK_THREADS=N in the environment, N from 1 to
// kMaxThreads; unset, 0, a larger number or anything that is not such a number means one per
// processor the process may run on (at most kMaxThreads).
inline constexpr int kMaxThreads = 256;

int ThreadCount();

// The same rule for a given value of VEK_THREADS (null: unset).
int ThreadCountFor(const char* setting);
