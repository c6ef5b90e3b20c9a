#pragma once
// Threads for the work that may block (a probe waiting for its answer, a report flushed to
// disk, an answer held back on purpose), so that the HTTP library's event loops never wait
// and one slow request cannot hold up anyone else's.
//
// Bounded twice: `threads` jobs run at once, and at most `queueLimit` more wait; a job
// beyond that is refused at once, and the caller answers "busy".

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace services
{
class WorkerPool
{
public:
    WorkerPool(size_t threads, size_t queueLimit);
    ~WorkerPool() { Stop(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False when every thread is busy and the queue is full (or the pool has stopped).
    bool TryPost(std::function<void()> job);
    // Runs every job already taken, then joins the threads. Later jobs are refused.
    void Stop();

private:
    void Work();

    const size_t m_ThreadCount;
    const size_t m_QueueLimit;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<std::function<void()>> m_Queue;
    size_t m_Busy = 0;  // jobs running
    bool m_Stopping = false;
    std::vector<std::thread> m_Threads;
};
}  // namespace services
