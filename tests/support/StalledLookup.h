#pragma once

// The controls of the stalled-lookup library (StalledLookup.cpp), found in
// the running process when the test or benchmark was started with it
// preloaded (LD_PRELOAD; CMake's VAND_STALLED_LOOKUP_ENV). Without it, Loaded
// is false and the other calls do nothing.

#include <dlfcn.h>

namespace vand::test {

class StalledLookup
{
public:
    // A host whose lookup is held; its lookup fails once released.
    static constexpr const char* kHost = "show.stall.invalid";

    StalledLookup()
        : held_(reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "vand_stall_held")))
        , begun_(reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "vand_stall_begun")))
        , release_(reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "vand_stall_release")))
    {
    }

    bool Loaded() const { return held_ && begun_ && release_; }
    // Lookups held now.
    int Held() const { return held_ ? held_() : 0; }
    // Lookups of the held name begun so far.
    long Begun() const { return begun_ ? begun_() : 0; }
    // Lets the lookups held now fail.
    void Release() const
    {
        if (release_)
            release_();
    }

private:
    int (*held_)();
    long (*begun_)();
    void (*release_)();
};

} // namespace vand::test
