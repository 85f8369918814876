// Loaded before the C library by the kill loop (LD_PRELOAD): every rename
// takes 5 ms more, so that kills land among a film's renamings.
#include <dlfcn.h>
#include <time.h>

extern "C" int rename(const char* from, const char* to)
{
    using Rename = int (*)(const char*, const char*);
    static const Rename real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    const timespec pause{0, 5 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
    return real(from, to);
}
