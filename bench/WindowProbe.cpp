// window_probe: starts a program and times, from outside, how long it takes until its
// main window is mapped on the X display, then ends it.
//
//   window_probe [-t TITLE] [-w SECONDS] [-q MILLISECONDS] -- PROGRAM [ARGUMENT ...]
//
// The clock starts just before the fork, so the figure holds everything a person waits
// for: the exec, loading the libraries, the program's own start-up and the first map of a
// top-level window titled TITLE (default "Velmora - Quorvane") that belongs to the
// process (_NET_WM_PID). The display must have no window manager, so that top-level
// windows are mapped straight onto the root window, where this client watches them.
//
// At the map it reads the process's resident memory (VmRSS, and VmHWM, its peak so far)
// and CPU time (every thread). It then waits for the program to settle: until the
// process has used less than 2 % of one core over a quiet spell of -q milliseconds
// (default 300), and reads the memory again as the quiet spell began. The program is then
// ended with SIGTERM (SIGKILL if it lingers), so that nothing it would save at exit is
// written. -w bounds the whole wait (default 120 s).
//
// Prints one line of key=value figures on standard output:
//   window_s rss_mib hwm_mib cpu_s settled_s settled_rss_mib settled_cpu_s
// Exit status 0 on success; 1 when the window did not show in time, the program ended
// first or the display could not be used; 2 on a usage error.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How often the settling process's CPU time is sampled, and how little of it counts as
// quiet: a mapped Qt window that is left alone uses next to nothing.
constexpr auto kSettlePoll = std::chrono::milliseconds(10);
constexpr double kQuietShareOfOneCore = 0.02;
// How long the program has to end after SIGTERM before it is killed.
constexpr auto kEndGrace = std::chrono::seconds(5);

struct Options
{
    std::string title = "Velmora - Quorvane";
    double waitSeconds = 120;
    int quietMs = 300;
    std::vector<char*> command;
};

int Usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [-t TITLE] [-w SECONDS] [-q MILLISECONDS] -- PROGRAM [ARGUMENT ...]\n",
                 program);
    return 2;
}

std::optional<Options> ParseOptions(int argc, char** argv)
{
    Options options;
    int option;
    while ((option = getopt(argc, argv, "t:w:q:")) != -1) {
        switch (option) {
        case 't':
            options.title = optarg;
            break;
        case 'w':
            options.waitSeconds = std::atof(optarg);
            break;
        case 'q':
            options.quietMs = std::atoi(optarg);
            break;
        default:
            return std::nullopt;
        }
    }
    if (optind >= argc || options.waitSeconds <= 0 || options.quietMs <= 0)
        return std::nullopt;
    options.command.assign(argv + optind, argv + argc);
    options.command.push_back(nullptr);
    return options;
}

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A "Vm...:   1234 kB" line of /proc/<pid>/status, in KiB; 0 if it is not there.
long StatusKiB(pid_t pid, const char* field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return 0;
}

// CPU time of every thread of the process, in seconds (the first field of each thread's
// schedstat: nanoseconds on a CPU, finer than the clock ticks of /proc/<pid>/stat).
double CpuSeconds(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir)
        return 0;
    unsigned long long nanoseconds = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
        unsigned long long onCpu = 0;
        if (schedstat >> onCpu)
            nanoseconds += onCpu;
    }
    closedir(dir);
    return nanoseconds / 1e9;
}

struct Sample
{
    double atSeconds = 0;
    double rssMiB = 0;
    double hwmMiB = 0;
    double cpuSeconds = 0;
};

Sample TakeSample(pid_t pid, Clock::time_point start)
{
    Sample sample;
    sample.cpuSeconds = CpuSeconds(pid);
    sample.rssMiB = StatusKiB(pid, "VmRSS") / 1024.0;
    sample.hwmMiB = StatusKiB(pid, "VmHWM") / 1024.0;
    sample.atSeconds = SecondsSince(start);
    return sample;
}

// The X side: the root window's children as they are mapped, and what a window says of
// itself (its title and the process that made it).
class MapWatcher
{
public:
    MapWatcher() : display_(XOpenDisplay(nullptr))
    {
        if (!display_)
            return;
        // The program inherits no connection of ours.
        fcntl(ConnectionNumber(display_), F_SETFD, FD_CLOEXEC);
        netWmPid_ = XInternAtom(display_, "_NET_WM_PID", False);
        netWmName_ = XInternAtom(display_, "_NET_WM_NAME", False);
        utf8String_ = XInternAtom(display_, "UTF8_STRING", False);
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
    }
    ~MapWatcher()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    MapWatcher(const MapWatcher&) = delete;
    MapWatcher& operator=(const MapWatcher&) = delete;

    bool Usable() const { return display_ != nullptr; }

    // Waits up to `timeout` for a top-level window of `pid` titled `title` to be mapped;
    // false when none was, or when `stillRunning` says the process has gone.
    template <typename StillRunning>
    bool WaitForMap(pid_t pid, const std::string& title, Clock::time_point deadline, StillRunning stillRunning)
    {
        const int fd = ConnectionNumber(display_);
        while (Clock::now() < deadline) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == MapNotify && !event.xmap.override_redirect &&
                    IsProgramWindow(event.xmap.window, pid, title))
                    return true;
            }
            if (!stillRunning())
                return false;
            pollfd wait{fd, POLLIN, 0};
            poll(&wait, 1, 20);
        }
        return false;
    }

private:
    bool IsProgramWindow(Window window, pid_t pid, const std::string& title)
    {
        const std::optional<long> owner = CardinalProperty(window, netWmPid_);
        if (owner && *owner != pid)
            return false;
        return Title(window) == title;
    }

    std::optional<long> CardinalProperty(Window window, Atom property)
    {
        Atom type;
        int format;
        unsigned long items, remaining;
        unsigned char* data = nullptr;
        std::optional<long> value;
        if (XGetWindowProperty(display_, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &remaining, &data) == Success &&
            data && items == 1 && format == 32)
            value = *reinterpret_cast<long*>(data);
        if (data)
            XFree(data);
        return value;
    }

    std::string Title(Window window)
    {
        const std::pair<Atom, Atom> titles[] = {{netWmName_, utf8String_}, {XA_WM_NAME, AnyPropertyType}};
        for (const auto& [property, type] : titles) {
            Atom actualType;
            int format;
            unsigned long items, remaining;
            unsigned char* data = nullptr;
            std::string text;
            if (XGetWindowProperty(display_, window, property, 0, 1024, False, type, &actualType, &format, &items,
                                   &remaining, &data) == Success &&
                data && format == 8)
                text.assign(reinterpret_cast<char*>(data), items);
            if (data)
                XFree(data);
            if (!text.empty())
                return text;
        }
        return {};
    }

    Display* display_;
    Atom netWmPid_ = None;
    Atom netWmName_ = None;
    Atom utf8String_ = None;
};

// The program as a child process: started, watched, and ended.
class Child
{
public:
    explicit Child(std::vector<char*>& command)
    {
        pid_ = fork();
        if (pid_ == 0) {
            // Our standard output carries the figures alone: the program's goes with its errors.
            dup2(STDERR_FILENO, STDOUT_FILENO);
            execvp(command[0], command.data());
            std::fprintf(stderr, "window_probe: cannot run %s: %s\n", command[0], std::strerror(errno));
            _exit(127);
        }
    }
    ~Child() { End(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    bool Started() const { return pid_ > 0; }

    bool Running()
    {
        if (reaped_)
            return false;
        if (waitpid(pid_, &status_, WNOHANG) == pid_)
            reaped_ = true;
        return !reaped_;
    }

    std::string HowItEnded() const
    {
        if (WIFEXITED(status_))
            return "exited with status " + std::to_string(WEXITSTATUS(status_));
        if (WIFSIGNALED(status_))
            return "was killed by signal " + std::to_string(WTERMSIG(status_));
        return "ended";
    }

    void End()
    {
        if (pid_ <= 0 || !Running())
            return;
        kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + kEndGrace;
        while (Running() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (Running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            reaped_ = true;
        }
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
};

// Samples the process until it has been quiet for `quiet`; returns the sample taken when
// the quiet spell began (or the last one, if the deadline came first).
Sample WaitUntilSettled(Child& child, Clock::time_point start, Sample from, std::chrono::milliseconds quiet,
                        Clock::time_point deadline)
{
    Sample quietSince = from;
    while (child.Running() && Clock::now() < deadline) {
        std::this_thread::sleep_for(kSettlePoll);
        const Sample now = TakeSample(child.Pid(), start);
        const double spell = now.atSeconds - quietSince.atSeconds;
        const double busy = now.cpuSeconds - quietSince.cpuSeconds;
        // Busier than a quiet program would be, even over the whole spell: start again.
        if (busy > kQuietShareOfOneCore * std::chrono::duration<double>(quiet).count()) {
            quietSince = now;
            continue;
        }
        if (spell >= std::chrono::duration<double>(quiet).count())
            return quietSince;
    }
    return quietSince;
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<Options> options = ParseOptions(argc, argv);
    if (!options)
        return Usage(argv[0]);

    MapWatcher watcher;
    if (!watcher.Usable()) {
        std::fprintf(stderr, "window_probe: cannot open the X display \"%s\"\n", std::getenv("DISPLAY") ?: "");
        return 1;
    }
    std::fflush(nullptr);
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options->waitSeconds));
    Child child(options->command);
    if (!child.Started()) {
        std::fprintf(stderr, "window_probe: cannot start %s: %s\n", options->command[0], std::strerror(errno));
        return 1;
    }
    if (!watcher.WaitForMap(child.Pid(), options->title, deadline, [&child] { return child.Running(); })) {
        if (child.Running())
            std::fprintf(stderr, "window_probe: no window \"%s\" within %g s\n", options->title.c_str(),
                         options->waitSeconds);
        else
            std::fprintf(stderr, "window_probe: %s %s before its window \"%s\" showed\n", options->command[0],
                         child.HowItEnded().c_str(), options->title.c_str());
        return 1;
    }
    const double windowSeconds = SecondsSince(start);
    const Sample mapped = TakeSample(child.Pid(), start);
    const Sample settled =
        WaitUntilSettled(child, start, mapped, std::chrono::milliseconds(options->quietMs), deadline);
    child.End();
    std::printf("window_s=%.4f rss_mib=%.1f hwm_mib=%.1f cpu_s=%.3f settled_s=%.4f settled_rss_mib=%.1f "
                "settled_cpu_s=%.3f\n",
                windowSeconds, mapped.rssMiB, mapped.hwmMiB, mapped.cpuSeconds, settled.atSeconds,
                settled.rssMiB, settled.cpuSeconds);
    return 0;
}
