#include "P_UiCall.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <set>

Q_LOGGING_CATEGORY(lcUiCall, "pa.platform.uicall")

namespace pa {

namespace {

struct Call {
    enum Phase { Pending, Running, Done, Abandoned };
    std::function<void()> fn;
    UiContext context;
    bool blocking = true;
    Phase phase = Pending;
    std::exception_ptr error;
};

// State of every call and of the module, guarded by one standard mutex (visible to the thread
// sanitizer, unlike Qt's futex-based locks inside the uninstrumented Qt libraries).
std::mutex g_mutex;
std::condition_variable g_changed;
bool g_shuttingDown = false;
std::set<const void*> g_closing;
std::list<std::shared_ptr<Call>> g_pending;

// The carrier of posted calls lives on the user-interface thread. Its own lock lets it be freed
// while no worker posts to it; a posted event that is dropped unrun gives its call up.
std::mutex g_dispatcherMutex;
QObject* g_dispatcher = nullptr;

// Both with g_mutex held.
bool refusedLocked(const UiContext& c) {
    if (g_shuttingDown || c.gone()) return true;
    return !c.isModule() && g_closing.count(c.identity()) > 0;
}
void settleLocked(const std::shared_ptr<Call>& call, Call::Phase phase) {
    call->phase = phase;
    g_pending.remove(call);
    g_changed.notify_all();
}

QEvent::Type callEventType() {
    static const QEvent::Type t = static_cast<QEvent::Type>(QEvent::registerEventType());
    return t;
}

// Made by the worker with g_mutex held, and read only with it held: the hand-over through Qt's
// event queue stays visible to the thread sanitizer.
class CallEvent : public QEvent {
public:
    explicit CallEvent(std::shared_ptr<Call> c) : QEvent(callEventType()), call(std::move(c)) {}
    ~CallEvent() override {
        // Dropped unrun (its carrier was freed): the waiting worker must not wait for ever.
        std::lock_guard<std::mutex> lock(g_mutex);
        if (call->phase == Call::Pending) settleLocked(call, Call::Abandoned);
    }
    std::shared_ptr<Call> call;
};

// Entered with g_mutex held (`lock`).
void runPosted(std::unique_lock<std::mutex>& lock, CallEvent* event) {
    const std::shared_ptr<Call> call = event->call;
    if (call->phase != Call::Pending) return;
    // Checked here, on the thread that frees the windows: the context cannot go while it runs.
    if (refusedLocked(call->context)) {
        settleLocked(call, Call::Abandoned);
        return;
    }
    call->phase = Call::Running;
    lock.unlock();
    std::exception_ptr error;
    try {
        call->fn();
    } catch (...) {
        error = std::current_exception();
    }
    if (error && !call->blocking) {
        // Nobody waits for a queued call: its failure is logged, never handed to the event loop.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            qCWarning(lcUiCall) << "queued call failed:" << e.what();
        } catch (...) {
            qCWarning(lcUiCall) << "queued call failed";
        }
        error = nullptr;
    }
    lock.lock();
    call->error = error;
    settleLocked(call, Call::Done);
}

class Dispatcher : public QObject {
public:
    bool event(QEvent* e) override {
        // Even the event's type was written by the worker: read under the lock it was made under.
        std::unique_lock<std::mutex> lock(g_mutex);
        if (e->type() != callEventType()) {
            lock.unlock();
            return QObject::event(e);
        }
        runPosted(lock, static_cast<CallEvent*>(e));
        return true;
    }
};

void post(QCoreApplication* app, CallEvent* event) {
    std::lock_guard<std::mutex> lock(g_dispatcherMutex);
    if (!g_dispatcher) {
        // Made on whichever thread needs it first, then handed to the user-interface thread.
        auto* d = new Dispatcher;
        d->setObjectName(QStringLiteral("pa_uicall"));
        if (d->thread() != app->thread()) d->moveToThread(app->thread());
        g_dispatcher = d;
    }
    QCoreApplication::postEvent(g_dispatcher, event);
}

} // namespace

bool isUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

bool callOnUi(const UiContext& context, std::function<void()> fn, UiCallMode mode) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (refusedLocked(context)) return false;
        }
        fn();
        return true;
    }

    auto call = std::make_shared<Call>();
    call->fn = std::move(fn);
    call->context = context;
    call->blocking = mode == UiCallMode::Blocking;
    CallEvent* event = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (refusedLocked(context)) return false;
        g_pending.push_back(call);
        event = new CallEvent(call);
    }
    post(app, event);
    if (mode == UiCallMode::Queued) return true;

    std::unique_lock<std::mutex> lock(g_mutex);
    g_changed.wait(lock, [&] { return call->phase == Call::Done || call->phase == Call::Abandoned; });
    const bool ran = call->phase == Call::Done;
    const std::exception_ptr error = call->error;
    lock.unlock();
    if (error) std::rethrow_exception(error);
    return ran;
}

void closeUiContext(QObject* object) {
    if (!object) return;
    bool novo = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        novo = g_closing.insert(object).second;
        for (auto it = g_pending.begin(); it != g_pending.end();) {
            const std::shared_ptr<Call> c = *it++;
            if (c->phase == Call::Pending && c->context.identity() == object)
                settleLocked(c, Call::Abandoned);
        }
    }
    // The address may be reused by another object once this one is freed.
    if (novo)
        QObject::connect(object, &QObject::destroyed, [object] {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_closing.erase(object);
        });
}

void beginUiShutdown() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_shuttingDown = true;
    for (auto it = g_pending.begin(); it != g_pending.end();) {
        const std::shared_ptr<Call> c = *it++;
        if (c->phase == Call::Pending) settleLocked(c, Call::Abandoned);
    }
    g_changed.notify_all();
}

void endUiShutdown() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_shuttingDown = false;
}

bool uiShuttingDown() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_shuttingDown;
}

void releaseUiDispatcher() {
    QObject* d = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_dispatcherMutex);
        d = g_dispatcher;
        g_dispatcher = nullptr;
    }
    // Its undelivered events go with it, giving their calls up.
    delete d;
}

int pendingUiCalls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    int n = 0;
    for (const auto& c : g_pending)
        if (c->phase == Call::Pending) ++n;
    return n;
}

} // namespace pa
