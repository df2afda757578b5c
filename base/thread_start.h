#pragma once
// Starting a thread. A thread the system cannot create now (ulimit -u, a cgroup's pids.max, no
// memory for its stack) is no failure: the caller goes on with the threads it has, its own
// alone in the end. Every thread of vekcli and vek starts here, but those of Qt's own pools.
#include <functional>
#include <thread>

// Starts body on thread; false, with nothing started, when the system refuses.
bool StartThread(std::thread& thread, std::function<void()> body);

// The seam for tests: from now on the first `allowed` starts succeed and the rest are refused
// as the system refuses them; -1 lets every start through again. Either way the count of
// refusals starts again from 0.
void RefuseThreadStartsAfter(int allowed);
// How many starts the seam has refused since RefuseThreadStartsAfter was last called.
int ThreadStartsRefused();
