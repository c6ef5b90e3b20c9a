#pragma once
// Holder of a process-wide object: created on first use by any thread, destroyed
// at process exit (or earlier through Destroy). Using the object outside that life
// is reported through an assertion rather than touching freed memory.

#include <atomic>
#include <mutex>

#include "Debug/Assert.h"

namespace cv
{
template <typename T>
class StaticPtr
{
public:
    constexpr StaticPtr() = default;
    ~StaticPtr() { Destroy(); }
    StaticPtr(const StaticPtr&) = delete;
    StaticPtr& operator=(const StaticPtr&) = delete;

    bool IsInitialized() const { return m_Object.load(std::memory_order_acquire) != nullptr; }
    // True once the object has been destroyed; it is never created again.
    bool IsGone() const { return m_Gone.load(std::memory_order_acquire); }

    // The object, created on first use. Null (after an assertion) once it is gone.
    T* Get()
    {
        if (T* object = m_Object.load(std::memory_order_acquire))
            return object;
        return CreateOnFirstUse();
    }

    // The object only if it lives; never creates it and never reports.
    T* Peek() const { return m_Object.load(std::memory_order_acquire); }

    // Creates the object explicitly; a second creation is a caller error and
    // keeps the first object.
    T* Create()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (T* object = m_Object.load(std::memory_order_acquire))
        {
            CV_FAIL("!IsInitialized()");
            return object;
        }
        return CreateLocked();
    }

    // Marks the object gone before deleting it, so that code running during its
    // destruction (its own log lines included) sees it as gone.
    void Destroy()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        T* object = m_Object.exchange(nullptr, std::memory_order_acq_rel);
        if (object == nullptr)
            return;
        m_Gone.store(true, std::memory_order_release);
        delete object;
    }

private:
    T* CreateOnFirstUse()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (T* object = m_Object.load(std::memory_order_acquire))
            return object;
        if (m_Gone.load(std::memory_order_acquire))
        {
            CV_FAIL("IsInitialized()");
            return nullptr;
        }
        return CreateLocked();
    }

    T* CreateLocked()
    {
        T* object = new T();
        m_Gone.store(false, std::memory_order_release);
        m_Object.store(object, std::memory_order_release);
        return object;
    }

    std::atomic<T*> m_Object{nullptr};
    std::atomic<bool> m_Gone{false};
    std::mutex m_Mutex;
};
}  // namespace cv
