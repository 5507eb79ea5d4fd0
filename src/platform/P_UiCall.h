#pragma once
// The one way a worker thread has something done on the user-interface thread: a window step, a
// message box, the error window. Every window and device object belongs to that thread, so a
// worker never touches them itself.
//
// A call is bound to a context: the window it works on (held by a guard, so a closed or freed
// window is noticed) or the module itself (for boxes that belong to no window). A call gives up at
// once, without running, when its window is gone or closing or the module is shutting down; a
// worker blocked in a call is released the moment that happens, so shutting down never waits on
// a worker that waits on the user-interface thread.
#include <QObject>
#include <QPointer>
#include <functional>

namespace pa {

class UiContext {
public:
    // The module: valid until it shuts down.
    UiContext() = default;
    static UiContext module() { return {}; }
    // A window (or any object of the user-interface thread). Build it where the object is certainly
    // alive (on the user-interface thread, or on a worker that the object waits for before it is
    // freed); copies may travel to any thread.
    explicit UiContext(QObject* object) : m_object(object), m_guarded(true) {}

    bool isModule() const { return !m_guarded; }
    // Bound to an object that has been freed since.
    bool gone() const { return m_guarded && m_object.isNull(); }
    // For comparisons only: it may point at a freed object.
    const void* identity() const { return m_guarded ? static_cast<const void*>(m_object.data()) : nullptr; }

private:
    QPointer<QObject> m_object;
    bool m_guarded = false;
};

enum class UiCallMode {
    Blocking, // the caller waits until the call has run (or was given up)
    Queued,   // the caller goes on at once
};

// True on the user-interface thread (the application object's), or when there is no application.
bool isUiThread();

// Runs `call` on the user-interface thread for `context`.
// On that thread the call runs at once, in either mode, and its exceptions reach the caller.
// From a worker, Blocking waits and hands an exception of the call back to the caller, on the
// caller's thread; Queued returns at once and an exception of the call is logged (never handed to
// the event loop).
// Returns false (the call never runs) when the module is shutting down or the context is gone or
// closing, whether that is so now or becomes so before the call's turn comes; true when it ran
// (Blocking) or was queued (Queued).
bool callOnUi(const UiContext& context, std::function<void()> call, UiCallMode mode = UiCallMode::Blocking);

// The window `object` is closing (user-interface thread): calls bound to it give up from now on,
// pending ones included, and its waiting workers are released.
void closeUiContext(QObject* object);

// The module is shutting down: every call gives up from now on and waiting workers are released.
// Calls already running on the user-interface thread finish.
void beginUiShutdown();
// The module is set up again (load-time set-up after a tear-down).
void endUiShutdown();
bool uiShuttingDown();
// Frees the object that carries calls to the user-interface thread (user-interface thread; at the
// end of the module's tear-down, so that nothing of the module stays in the event queue).
void releaseUiDispatcher();

// Calls posted from workers that have not run yet (diagnostics and tests).
int pendingUiCalls();

} // namespace pa
