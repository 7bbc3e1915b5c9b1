#pragma once

// What the benchmarks read of their own process: its CPU time and the memory lines of
// /proc/self/status.

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace bench {

// User and system CPU seconds of `usage`.
inline double CpuSeconds(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of this process so far, every thread (the joined ones included).
inline double SelfCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return CpuSeconds(usage);
}

// Peak resident memory of this process so far, in MiB.
inline double PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// A memory line of /proc/self/status ("VmRSS", "VmHWM", "RssAnon") in MiB; 0 when there
// is no such line.
inline double StatusMiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ':';
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0; // "   123456 kB"
    }
    return 0;
}

} // namespace bench
