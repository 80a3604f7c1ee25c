// Linked into every program of a ThreadSanitizer build, ahead of the runtime's
// own clone(), which it replaces. QProcess starts a program with
// clone(CLONE_VM | CLONE_VFORK): the child shares the parent's memory, and the
// runtime, which treats every clone as a fork, updates its thread state in the
// child as if it were a copy and fails its own check in the parent ("CHECK
// failed: ... !thr->slot"). Without those two flags the clone is a plain fork,
// which the runtime handles: the child still only runs Qt's start-up code and
// then exec.
#include <cstdarg>
#include <sched.h>
#include <sys/types.h>

// The runtime's interceptor, which forwards to the C library's clone().
extern "C" int __interceptor_clone(int (*fn)(void*), void* stack, int flags, void* arg,
                                   int* parentTid, void* tls, pid_t* childTid);

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    // The optional arguments, passed on as they came (used only as flags say).
    va_list rest;
    va_start(rest, arg);
    int* parentTid = va_arg(rest, int*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    constexpr int SharedVfork = CLONE_VM | CLONE_VFORK;
    if ((flags & SharedVfork) == SharedVfork)
        flags &= ~SharedVfork;
    return __interceptor_clone(fn, stack, flags, arg, parentTid, tls, childTid);
}
