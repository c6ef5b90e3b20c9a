/*
 * Runs posted jobs on a fixed set of threads started at construction. TryPost and the threads
 * share the queue, the busy count and the stop flag under one mutex, and Stop lets the threads
 * drain the queue before joining them.
 */
#include "ServiceCommon/WorkerPool.h"

namespace services
{
WorkerPool::WorkerPool(size_t threads, size_t queueLimit) : m_ThreadCount(threads), m_QueueLimit(queueLimit)
{
    m_Threads.reserve(threads);
    for (size_t i = 0; i < threads; ++i)
        m_Threads.emplace_back([this] { Work(); });
}

bool WorkerPool::TryPost(std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        // Jobs running or queued; those beyond the threads are the ones waiting.
        const size_t taken = m_Busy + m_Queue.size();
        // With 4 threads and a queue limit of 2, taken 5 is accepted and taken 6 refused. With a
        // limit of 0, taken 4 is refused, so no job ever waits.
        if (m_Stopping || (taken >= m_ThreadCount && taken - m_ThreadCount >= m_QueueLimit))
            return false;
        m_Queue.push_back(std::move(job));
    }
    m_Wake.notify_one();
    return true;
}

void WorkerPool::Stop()
{
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
    }
    m_Wake.notify_all();
    for (std::thread& thread : m_Threads)
    {
        // After a first Stop the threads are no longer joinable, so the destructor's second Stop
        // does nothing more.
        if (thread.joinable())
            thread.join();
    }
}

void WorkerPool::Work()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;)
    {
        // Once stopping, a worker keeps taking queued jobs and returns only when the queue is
        // empty.
        m_Wake.wait(lock, [this] { return m_Stopping || !m_Queue.empty(); });
        if (m_Queue.empty())
            return;  // stopping, and nothing left to do
        std::function<void()> job = std::move(m_Queue.front());
        m_Queue.pop_front();
        // The job is counted before the lock is released, so TryPost never sees it as neither
        // queued nor busy.
        ++m_Busy;
        lock.unlock();
        job();
        lock.lock();
        --m_Busy;
    }
}
}  // namespace services
