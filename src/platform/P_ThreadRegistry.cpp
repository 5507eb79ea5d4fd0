/*
 * Keeps a list of running background work and brings it to an end on request, for one owner or for
 * everything. Work is registered with add and reports its end through Completion::finish;
 * stopAndWait asks the matching entries to stop, waits, and then joins those that ended. On the
 * user-interface thread waiting runs a local event loop, which finish wakes with a quit event; on
 * other threads it blocks on the completion. The list, the stop marks and the waiting loops share
 * one mutex, which is released before a stop or join callback runs.
 */
#include "P_ThreadRegistry.h"

#include "P_UiCall.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <set>
#include <vector>

Q_LOGGING_CATEGORY(lcThreads, "pa.platform.threads")

namespace pa {

namespace {

// One registered piece of work. The completion is shared with whoever reports the end, so it can
// outlive the entry. Both callbacks may be empty; an entry with a join stays listed until
// stopAndWait collects it.
struct Entry {
    QString name;
    const void* owner = nullptr;
    std::shared_ptr<Completion> state;
    std::function<void()> stop;
    std::function<void()> join;
    // Guarded by g_mutex once the entry is listed; it keeps the stop callback from being called
    // twice.
    bool stopAsked = false;
};

// Guards the variables below. A completion's own mutex may be taken while this one is held, never
// the other way round.
std::mutex g_mutex;
std::vector<std::shared_ptr<Entry>> g_entries;
// A multiset, because two calls may be stopping the same owner at once and each must remove only
// its own mark.
std::multiset<const void*> g_stopping; // owners being stopped; nullptr = everything
bool g_shutdown = false;
// Event loops of the user-interface thread that wait for work to end.
std::vector<QEventLoop*> g_waiters;

bool matches(const Entry& e, const void* owner) {
    return owner == nullptr || e.owner == owner;
}

// With g_mutex held.
bool stoppingLocked(const void* owner) {
    return g_shutdown || g_stopping.count(nullptr) > 0 || (owner && g_stopping.count(owner) > 0);
}

// Must be called without g_mutex, so that a stop callback may use the registry. An exception is
// logged and swallowed, so one failing callback does not keep the remaining entries from being
// asked.
void askToStop(const std::vector<std::shared_ptr<Entry>>& entries) {
    for (const auto& e : entries) {
        e->state->requestStop();
        if (!e->stop) continue;
        try {
            e->stop();
        } catch (const std::exception& ex) {
            qCWarning(lcThreads) << "stop request of" << e->name << "failed:" << ex.what();
        } catch (...) {
            qCWarning(lcThreads) << "stop request of" << e->name << "failed";
        }
    }
}

// Entries of `owner` not yet ended; those not yet asked to stop are marked and returned in `toStop`.
int pendingLocked(const void* owner, std::vector<std::shared_ptr<Entry>>* toStop) {
    int n = 0;
    for (const auto& e : g_entries) {
        if (!matches(*e, owner) || e->state->done()) continue;
        ++n;
        if (toStop && !e->stopAsked) {
            e->stopAsked = true;
            toStop->push_back(e);
        }
    }
    return n;
}

// Ended entries that need no joining leave the registry.
void pruneLocked() {
    g_entries.erase(
        std::remove_if(g_entries.begin(), g_entries.end(),
                       [](const std::shared_ptr<Entry>& e) { return !e->join && e->state->done(); }),
        g_entries.end());
}

// A plain quit event: nothing of ours is handed through Qt's (uninstrumented) event queue.
void wakeWaiters() {
    // Held while posting, so no loop can be destroyed meanwhile: a waiter needs this mutex to take
    // its loop off the list first.
    std::lock_guard<std::mutex> lock(g_mutex);
    for (QEventLoop* loop : g_waiters)
        QCoreApplication::postEvent(loop, new QEvent(QEvent::Quit));
}

} // namespace

// --- Completion --------------------------------------------------------------------------------

bool Completion::done() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_done;
}

void Completion::finish() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the first call has an effect; later ones wake nobody.
        if (m_done) return;
        m_done = true;
    }
    m_cv.notify_all();
    // Runs after m_mutex is released. wakeWaiters takes g_mutex, and other threads call done()
    // with g_mutex held, so nesting them here could deadlock.
    wakeWaiters();
}

bool Completion::wait(int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // A negative timeout waits without limit. The predicate is tested before sleeping, so an end
    // reported earlier returns at once.
    if (timeoutMs < 0) {
        m_cv.wait(lock, [this] { return m_done; });
        return true;
    }
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_done; });
}

// --- ThreadRegistry ----------------------------------------------------------------------------

std::shared_ptr<Completion> ThreadRegistry::add(const QString& name, const void* owner,
                                                std::function<void()> stop, std::function<void()> join,
                                                std::shared_ptr<Completion> state) {
    auto e = std::make_shared<Entry>();
    e->name = name;
    e->owner = owner;
    e->state = state ? std::move(state) : std::make_shared<Completion>();
    e->stop = std::move(stop);
    e->join = std::move(join);
    bool stopNow = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        pruneLocked();
        // Tested under the same lock that lists the entry. Either a running stopAndWait finds the
        // entry, or this call sees its mark and asks the new work to stop at once.
        stopNow = stoppingLocked(owner);
        e->stopAsked = stopNow;
        g_entries.push_back(e);
    }
    if (stopNow) askToStop({e});
    return e->state;
}

bool ThreadRegistry::stopAndWait(const void* owner, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_stopping.insert(owner);
    }
    const bool withEvents = QCoreApplication::instance() && isUiThread();
    for (;;) {
        std::vector<std::shared_ptr<Entry>> toStop;
        int pending = 0;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            // Counted anew in each pass, because work may be added or may end while this thread
            // waits.
            pending = pendingLocked(owner, &toStop);
        }
        askToStop(toStop);
        if (pending == 0) break;
        const qint64 remaining = timeoutMs < 0 ? -1 : timeoutMs - elapsed.elapsed();
        // Comes after the stop requests, so a timeout of 0 still asks the work to stop but does
        // not wait for it.
        if (timeoutMs >= 0 && remaining <= 0) break;

        if (withEvents) {
            // Workers blocked in a call to this thread are served (or released) meanwhile.
            QEventLoop loop;
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                // Checked again under the lock that lists the loop. Work that ended just before
                // found no loop to wake; work that ends later will find this one.
                if (pendingLocked(owner, nullptr) == 0) continue;
                g_waiters.push_back(&loop);
            }
            QTimer timer;
            if (remaining >= 0) {
                timer.setSingleShot(true);
                QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
                timer.start(int(std::min<qint64>(remaining, INT_MAX)));
            }
            // Any completion wakes the loop, also one of another owner, so the next pass counts
            // again. User input is held back meanwhile.
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            std::lock_guard<std::mutex> lock(g_mutex);
            g_waiters.erase(std::find(g_waiters.begin(), g_waiters.end(), &loop));
        } else {
            // Blocks on one unfinished entry at a time; later passes take the others within the
            // same overall time limit. The shared pointer keeps the completion alive after the
            // lock is released.
            std::shared_ptr<Completion> first;
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                for (const auto& e : g_entries)
                    if (matches(*e, owner) && !e->state->done()) {
                        first = e->state;
                        break;
                    }
            }
            if (first) first->wait(int(std::min<qint64>(remaining, INT_MAX)));
        }
    }

    std::vector<std::shared_ptr<Entry>> ended;
    QStringList still;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Erases by iterator to remove a single mark; erasing by key would also drop those of
        // other callers.
        g_stopping.erase(g_stopping.find(owner));
        for (auto it = g_entries.begin(); it != g_entries.end();) {
            if (matches(**it, owner) && (*it)->state->done()) {
                // Taken off the list under the lock, so that no two callers join the same entry.
                ended.push_back(*it);
                it = g_entries.erase(it);
            } else {
                if (matches(**it, owner)) still << (*it)->name;
                ++it;
            }
        }
    }
    // Joined with g_mutex free: a worker that has just set its completion still needs that mutex
    // in wakeWaiters, and joining it under the lock could hang.
    for (const auto& e : ended)
        if (e->join) e->join();
    if (!still.isEmpty()) {
        qCCritical(lcThreads) << "still running after" << timeoutMs << "ms:" << still;
        return false;
    }
    return true;
}

// Waits for one piece of work without asking it to stop. A null state counts as ended.
bool ThreadRegistry::waitFor(const std::shared_ptr<Completion>& state, int timeoutMs) {
    if (!state) return true;
    if (!QCoreApplication::instance() || !isUiThread()) return state->wait(timeoutMs);
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        const qint64 remaining = timeoutMs < 0 ? -1 : timeoutMs - elapsed.elapsed();
        QEventLoop loop;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            // Tested before the time limit, so work that ended right at the deadline still counts
            // as done.
            if (state->done()) return true;
            if (timeoutMs >= 0 && remaining <= 0) return false;
            g_waiters.push_back(&loop);
        }
        QTimer timer;
        if (remaining >= 0) {
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
            timer.start(int(std::min<qint64>(remaining, INT_MAX)));
        }
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        std::lock_guard<std::mutex> lock(g_mutex);
        g_waiters.erase(std::find(g_waiters.begin(), g_waiters.end(), &loop));
    }
}

bool ThreadRegistry::closeOwner(QObject* owner, int timeoutMs) {
    closeUiContext(owner);
    return stopAndWait(owner, timeoutMs);
}

bool ThreadRegistry::shutdownModule(int timeoutMs) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Stays set after the wait, so work added from now until restartModule is asked to stop as
        // soon as it is registered.
        g_shutdown = true;
    }
    beginUiShutdown();
    const bool ok = stopAndWait(nullptr, timeoutMs);
    if (isUiThread()) releaseUiDispatcher();
    return ok;
}

void ThreadRegistry::restartModule() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_shutdown = false;
    }
    endUiShutdown();
}

bool ThreadRegistry::shuttingDown() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_shutdown;
}

int ThreadRegistry::active(const void* owner) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Passing no list means the entries are only counted and none is marked as asked to stop.
    return pendingLocked(owner, nullptr);
}

QStringList ThreadRegistry::activeNames(const void* owner) {
    std::lock_guard<std::mutex> lock(g_mutex);
    QStringList names;
    for (const auto& e : g_entries)
        if (matches(*e, owner) && !e->state->done()) names << e->name;
    return names;
}

} // namespace pa
