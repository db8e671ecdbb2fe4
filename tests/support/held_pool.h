#pragma once

#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <memory>

namespace testing {

// Keeps every thread of the global pool busy until released, so the work sent to the pool
// meanwhile (a store's copies, reads and writes) waits as it does behind a slow disk. Let go
// at the latest when the helper goes. Nothing may wait for the pool to be done meanwhile.
class HeldPool {
public:
    HeldPool() : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        for (int i = 0; i < m_threads; ++i) {
            pool->start([gate = m_gate] { gate->acquire(); });
        }
        m_held = QTest::qWaitFor([pool, this] { return pool->activeThreadCount() >= m_threads; }, 5000);
    }
    ~HeldPool() { release(); }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;

    bool isHeld() const { return m_held; }
    void release()
    {
        if (!m_released) {
            m_released = true;
            m_gate->release(m_threads);
        }
    }

private:
    const std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
    const int m_threads;
    bool m_held = false;
    bool m_released = false;
};

}  // namespace testing
