// Measures the processor time of the forwarding thread and the browsing thread while forwarding runs
// and no datagram arrives. Run it through scripts/in-netns.

#include "bench/ThreadCpu.h"
#include "osc/THOscRemoteClient.h"
#include "platform/NetworkAdapters.h"
#include "psn/ForwardingPSNServer.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace
{
// Processor ticks (user + system) of each thread of this process, keyed by "<tid> <name>".
std::map<std::string, long> ticksByThread()
{
    std::map<std::string, long> ticks;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return ticks;
    while (const dirent* entry = readdir(tasks))
    {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        for (int i = 3; i < 14; ++i) // fields 14 and 15 are utime and stime
            rest >> field;
        long user = 0, system = 0;
        rest >> user >> system;
        ticks[std::string(entry->d_name) + " " + line.substr(open + 1, close - open - 1)] = user + system;
    }
    closedir(tasks);
    return ticks;
}
} // namespace

int main(int argc, char** argv)
{
    for (const auto& adapter : platform::queryNetworkAdapters())
        if (adapter.name != "lo")
        {
            std::fprintf(stderr, "refusing to run outside a network namespace of its own (found %s)\n",
                         adapter.name.c_str());
            return 2;
        }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;

    THOscRemoteClient client;
    client.connect("127.0.0.1", 8880);
    std::atomic<std::int64_t> lastReceive{0};
    ForwardingPSNServer server(&client);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!server.start("236.10.10.10", 56565, &lastReceive, "/trkr/src/", "/xyz"))
        return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const auto before = ticksByThread();
    const auto runBefore = benchcpu::threadRunNanoseconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto after = ticksByThread();
    const auto runAfter = benchcpu::threadRunNanoseconds();
    auto runOf = [](const std::map<pid_t, long long>& run, pid_t tid) {
        const auto found = run.find(tid);
        return found == run.end() ? 0LL : found->second;
    };
    server.stop();

    // JUCE cannot give these threads their names here (longer than Linux allows), so they show
    // under the process name; the one whose id is the process id is the main thread.
    std::printf("process %d, %ld ticks per second; processor ticks per thread over %d s of idle forwarding:\n",
                static_cast<int>(getpid()), sysconf(_SC_CLK_TCK), seconds);
    for (const auto& [name, ticks] : after)
    {
        const pid_t tid = static_cast<pid_t>(std::atol(name.c_str()));
        const long long ran = runOf(runAfter, tid) - runOf(runBefore, tid);
        std::printf("  %-24s %ld ticks, %.3f ms on a processor (%.4f %%)\n", name.c_str(),
                    ticks - (before.count(name) ? before.at(name) : 0), ran / 1e6, ran / 1e7 / seconds);
    }
    return 0;
}
