// A name server that does not answer, for a test or a benchmark that
// preloads this library (LD_PRELOAD): getaddrinfo of a host name that ends in
// ".stall.invalid" is held until vand_stall_release() is called or
// VAND_STALL_SECONDS (60 unless set) have passed, and then fails with
// EAI_AGAIN, as a lookup that timed out does. Every other name goes to the C
// library. StalledLookup.h finds the controls from the process it is loaded
// into.
//
// Threading: any thread may call anything. The shared state is never freed:
// a lookup may still be held while the process exits.

#include <dlfcn.h>
#include <netdb.h>
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#define VAND_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

// Statically initialised and never destroyed: an exit while a lookup is held
// must not wait for it.
pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_released;
pthread_once_t g_once = PTHREAD_ONCE_INIT;
GetAddrInfo g_real = nullptr;
long g_holdSeconds = 60;
int g_held = 0;
long g_begun = 0;
unsigned long g_release = 0; // counts vand_stall_release calls

void Init()
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&g_released, &attributes);
    pthread_condattr_destroy(&attributes);
    g_real = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (const char* seconds = std::getenv("VAND_STALL_SECONDS")) {
        const long value = std::strtol(seconds, nullptr, 10);
        if (value > 0)
            g_holdSeconds = value;
    }
}

bool Stalls(const char* node)
{
    static const char kSuffix[] = ".stall.invalid";
    if (node == nullptr)
        return false;
    const std::size_t length = std::strlen(node);
    const std::size_t suffix = sizeof kSuffix - 1;
    return length >= suffix && strcasecmp(node + length - suffix, kSuffix) == 0;
}

} // namespace

// Lookups held now.
VAND_EXPORT int vand_stall_held(void)
{
    pthread_once(&g_once, Init);
    pthread_mutex_lock(&g_mutex);
    const int held = g_held;
    pthread_mutex_unlock(&g_mutex);
    return held;
}

// Lookups of a held name begun so far.
VAND_EXPORT long vand_stall_begun(void)
{
    pthread_once(&g_once, Init);
    pthread_mutex_lock(&g_mutex);
    const long begun = g_begun;
    pthread_mutex_unlock(&g_mutex);
    return begun;
}

// Ends the lookups held now (they fail); later ones are held again.
VAND_EXPORT void vand_stall_release(void)
{
    pthread_once(&g_once, Init);
    pthread_mutex_lock(&g_mutex);
    ++g_release;
    pthread_cond_broadcast(&g_released);
    pthread_mutex_unlock(&g_mutex);
}

VAND_EXPORT int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    pthread_once(&g_once, Init);
    if (!Stalls(node))
        return g_real ? g_real(node, service, hints, result) : EAI_SYSTEM;
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += g_holdSeconds;
    pthread_mutex_lock(&g_mutex);
    ++g_held;
    ++g_begun;
    const unsigned long release = g_release;
    while (g_release == release) {
        if (pthread_cond_timedwait(&g_released, &g_mutex, &until) == ETIMEDOUT)
            break;
    }
    --g_held;
    pthread_mutex_unlock(&g_mutex);
    return EAI_AGAIN;
}
