#pragma once
// Every thread the module starts, and every unit of work it hands to one of its threads, is
// registered here, so that closing a window and unloading the module can ask them to stop and wait
// for them (with the event loop running, so that workers waiting on the user-interface thread are
// served or released) before anything they use is freed.
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace pa {

// The end of a thread or of a unit of work, shared by the work and by whoever waits for it. It is
// made before the work starts, so a waiter never needs the (possibly self-freeing) object that ran
// it. It also carries the request to stop, which the work honours at its own safe points.
class Completion {
public:
    bool done() const;
    // Idempotent; wakes every waiter.
    void finish();
    // Blocks the calling thread until done or `timeoutMs` has passed (below zero: no limit); true
    // when done. Never call it on the user-interface thread for work that may be waiting on that
    // thread: use ThreadRegistry::waitFor there.
    bool wait(int timeoutMs = -1) const;

    void requestStop() { m_stop.store(true); }
    bool stopRequested() const { return m_stop.load(); }

    // Finishes the state however the scope that holds it ends, exceptions included.
    class Guard {
    public:
        explicit Guard(std::shared_ptr<Completion> c) : m_c(std::move(c)) {}
        ~Guard() {
            if (m_c) m_c->finish();
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        std::shared_ptr<Completion> m_c;
    };

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    bool m_done = false;
    std::atomic_bool m_stop{false};
};

class ThreadRegistry {
public:
    // How long closing a window or unloading the module waits for its threads before giving up.
    static constexpr int kDefaultWaitMs = 60000;

    // Registers a thread or a unit of work of `owner` (the window it belongs to, for identity only;
    // nullptr: the module). `stop` asks it to stop (any thread, must not block); the registry
    // also sets the completion's stop request. `join` runs on the user-interface thread once the
    // completion is done (e.g. QThread::wait for a thread object the caller keeps). Returns the
    // completion (`state`, or a new one). Work registered while its owner or the module is being
    // stopped is asked to stop at once.
    static std::shared_ptr<Completion> add(const QString& name, const void* owner,
                                           std::function<void()> stop = {}, std::function<void()> join = {},
                                           std::shared_ptr<Completion> state = nullptr);

    // Asks everything of `owner` (nullptr: everything) to stop and waits until it has ended, running
    // the event loop meanwhile (user input excluded). True when all ended within `timeoutMs`;
    // otherwise what is still running stays registered and is logged.
    static bool stopAndWait(const void* owner, int timeoutMs = kDefaultWaitMs);

    // Waits until `state` is done or `timeoutMs` has passed (below zero: no limit); true when done.
    // On the user-interface thread the event loop runs meanwhile (user input excluded), so the work
    // may still call that thread; elsewhere it is Completion::wait.
    static bool waitFor(const std::shared_ptr<Completion>& state, int timeoutMs);

    // A window closes: calls to it give up from now on, then everything it owns is stopped and
    // waited for. Call it on the user-interface thread before the window frees anything.
    static bool closeOwner(QObject* owner, int timeoutMs = kDefaultWaitMs);

    // The module's tear-down: every call to the user-interface thread gives up, every registered
    // thread and unit of work is stopped and waited for. True when nothing is left running.
    static bool shutdownModule(int timeoutMs = kDefaultWaitMs);
    // Load-time set-up after a tear-down.
    static void restartModule();
    static bool shuttingDown();

    // Registered work not yet ended, of `owner` or (nullptr) of all.
    static int active(const void* owner = nullptr);
    static QStringList activeNames(const void* owner = nullptr);
};

} // namespace pa
