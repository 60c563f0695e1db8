#pragma once

// Named pipes in place of the program's side files, and a watchdog that turns
// a start or a close that would wait on one for good into a failed test:
// after a few seconds it opens the pipe's other end now and then, which lets
// a blocked open, read or write go on, and notes that it had to.

#include <QFile>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellaro::testing {

inline bool makePipe(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

class PipeWatchdog
{
public:
    explicit PipeWatchdog(const QStringList &pipes)
    {
        // A writer let go and then left without a reader must not end the test.
        std::signal(SIGPIPE, SIG_IGN);
        m_thread = std::thread([this, pipes] { run(pipes); });
    }
    ~PipeWatchdog() { stop(); }
    PipeWatchdog(const PipeWatchdog &) = delete;
    PipeWatchdog &operator=(const PipeWatchdog &) = delete;

    // Stops watching; true when something was waiting on a pipe.
    bool stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_rescued;
    }

private:
    void run(const QStringList &pipes)
    {
        using namespace std::chrono;
        const auto patience = steady_clock::now() + seconds(5);
        while (!m_stop && steady_clock::now() < patience)
            std::this_thread::sleep_for(milliseconds(20));
        while (!m_stop) {
            m_rescued = true;
            for (const QString &path : pipes) {
                const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
                if (fd < 0)
                    continue;
                std::this_thread::sleep_for(milliseconds(20));
                ::close(fd);
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_rescued{false};
    std::thread m_thread;
};

} // namespace pellaro::testing
