// A watch on the threads that make the stores' calls: it reports a call that
// can never return, an open or a read of a FIFO that nobody else opens or
// writes, and then ends that call itself (it opens the FIFO, or writes to
// it), so that the run goes on to its other checks instead of hanging. A
// call is judged by what its thread is doing, asleep in the kernel in that
// open or read on a path that is a FIFO, never by how long it took: a slow
// machine makes no report, and a fast one misses none.
//
// The stores' fault seam tells it of each call: entered() as the seam is
// entered, making() as it lets the call be made. Safe from any thread.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "services/yl_store_files.h"

class StoreBlockWatch {
public:
    StoreBlockWatch() : m_thread([this] { run(); }) {}
    ~StoreBlockWatch() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    StoreBlockWatch(const StoreBlockWatch&) = delete;
    StoreBlockWatch& operator=(const StoreBlockWatch&) = delete;

    // The calling thread is in the seam: what it waits on there (a lock, the
    // clock) is no store call.
    void entered() { note(Doing{}); }
    // The calling thread makes `call` on `path` next (`made` false: the seam
    // answered it, and it is not made).
    void making(YlStoreCall call, const std::string& path, bool made) {
        note(made ? Doing{true, call, path} : Doing{});
    }
    // Forgets the threads seen so far: those of a run that has ended are
    // gone, and their ids may come back as other threads.
    void forget() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_doing.clear();
    }
    // What was found never to return since the last take, a line each.
    std::vector<std::string> takeReports() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_reports, {});
    }

private:
    struct Doing {
        bool inCall = false;
        YlStoreCall call = YlStoreCall::open;
        std::string path;
    };

    void note(Doing doing) {
        const pid_t thread = pid_t(syscall(SYS_gettid));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_doing[thread] = std::move(doing);
    }

    // Whether the thread sleeps in the kernel in an open (`call`) or a read:
    // where the kernel says which call it sleeps in, that one; the seam's
    // note says the same where it does not.
    static bool asleepIn(pid_t thread, YlStoreCall call) {
        const std::string task = "/proc/self/task/" + std::to_string(thread);
        std::ifstream statFile(task + "/stat");
        std::string stat;
        std::getline(statFile, stat);
        const size_t name = stat.rfind(')');
        if (name == std::string::npos || name + 2 >= stat.size() || stat[name + 2] != 'S') {
            return false;
        }
        std::ifstream syscallFile(task + "/syscall");
        std::string first;
        if (!(syscallFile >> first)) {
            // Where the call is not shown, the kernel's function it waits in.
            std::ifstream waitFile(task + "/wchan");
            std::string waits;
            return !(waitFile >> waits) || waits == "0" || waits.find("pipe") != std::string::npos ||
                   waits.find("fifo") != std::string::npos || waits.find("partner") != std::string::npos;
        }
        if (first == "running") {
            return false;
        }
        const long number = strtol(first.c_str(), nullptr, 10);
        return call == YlStoreCall::open ? number == SYS_openat || number == SYS_open
                                         : number == SYS_read || number == SYS_pread64;
    }

    void run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            // A look now and then: how soon a blocked call is seen decides nothing.
            m_wake.wait_for(lock, std::chrono::milliseconds(5));
            std::vector<std::pair<pid_t, Doing>> doing;
            for (const auto& [thread, now] : m_doing) {
                if (now.inCall && (now.call == YlStoreCall::open || now.call == YlStoreCall::read)) {
                    doing.emplace_back(thread, now);
                }
            }
            lock.unlock();
            for (const auto& [thread, now] : doing) {
                struct stat status {};
                if (lstat(now.path.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode) ||
                    !asleepIn(thread, now.call)) {
                    continue;
                }
                const bool opening = now.call == YlStoreCall::open;
                const std::tuple<pid_t, YlStoreCall, std::string> at{thread, now.call, now.path};
                if (m_reported.insert(at).second) {
                    std::lock_guard<std::mutex> reportLock(m_mutex);
                    m_reports.push_back(std::string(opening ? "an open of a FIFO nobody opens for writing"
                                                            : "a read of a FIFO nobody writes") +
                                        " never returned, and the run's end is not bounded: " + now.path);
                }
                // Let it go: an open for writing ends a reader's wait for a
                // writer; bytes end a read's wait for data.
                const int fd = open(now.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    if (!opening) {
                        const std::vector<char> bytes(4096, 0);
                        (void)!write(fd, bytes.data(), bytes.size());
                    }
                    close(fd);
                }
            }
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::map<pid_t, Doing> m_doing;
    std::vector<std::string> m_reports;
    std::set<std::tuple<pid_t, YlStoreCall, std::string>> m_reported; // the watch's thread only
    std::thread m_thread;
};
