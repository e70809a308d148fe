#include "hv_core/os/Stack.h"

#include <pthread.h>
#include <sys/resource.h>

namespace hv::os {

void raiseDefaultThreadStack(size_t least) noexcept
{
    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) != 0) return;
    size_t size = 0;
    if (::pthread_attr_getstacksize(&attributes, &size) == 0 && size < least
        && ::pthread_attr_setstacksize(&attributes, least) == 0)
        ::pthread_setattr_default_np(&attributes);
    ::pthread_attr_destroy(&attributes);
}

namespace {

struct StackRun {
    int (*body)(void*);
    void* argument;
    int result;
};

void* runBody(void* run)
{
    auto* r = static_cast<StackRun*>(run);
    r->result = r->body(r->argument);
    return nullptr;
}

bool mainStackBelow(size_t least)
{
    struct rlimit limit { };
    return ::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && limit.rlim_cur < least;
}

} // namespace

int runWithStack(size_t least, int (*body)(void*), void* argument) noexcept
{
    if (!mainStackBelow(least)) return body(argument);
    StackRun run {body, argument, 0};
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = false;
    if (::pthread_attr_init(&attributes) == 0) {
        started = ::pthread_attr_setstacksize(&attributes, least) == 0
            && ::pthread_create(&thread, &attributes, &runBody, &run) == 0;
        ::pthread_attr_destroy(&attributes);
    }
    if (!started) return body(argument);
    ::pthread_join(thread, nullptr);
    return run.result;
}

} // namespace hv::os
