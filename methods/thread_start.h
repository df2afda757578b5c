#pragma once
// Starting a thread of a run. A thread the system cannot create now (ulimit -u, a cgroup's
// pids.max, no memory for its stack) is no failure: the caller goes on with the threads it
// has, its own alone in the end. Every thread of vekcli starts here.
#include <functional>
#include <thread>

// Starts body on thread; false, with nothing started, when the system refuses.
bool StartThread(std::thread& thread, std::function<void()> body);

// The seam for tests: from now on the first `allowed` starts succeed and the rest are refused
// as the system refuses them; -1 lets every start through again.
void RefuseThreadStartsAfter(int allowed);
