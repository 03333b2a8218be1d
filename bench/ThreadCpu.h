#pragma once

// How long each thread of this process has run, by the scheduler's own count
// (/proc/self/task/<tid>/schedstat): exact to the nanosecond, unlike the tick-based user and system
// times of /proc/self/task/<tid>/stat.

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace benchcpu
{
inline std::map<pid_t, long long> threadRunNanoseconds()
{
    std::map<pid_t, long long> run;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream schedstat(entry.path() / "schedstat");
        long long nanoseconds = 0;
        if (schedstat >> nanoseconds)
            run[static_cast<pid_t>(std::atol(entry.path().filename().c_str()))] = nanoseconds;
    }
    return run;
}
} // namespace benchcpu
