/*
 * Keeps one process-wide exception handler behind a mutex and runs it for the exceptions passed
 * in; with no handler set, or while this thread is already reporting one, the message goes to the
 * log instead.
 */
#include "P_Guard.h"

#include <QLoggingCategory>
#include <QMutex>
#include <atomic>

Q_LOGGING_CATEGORY(lcGuard, "pa.platform.guard")

namespace pa {

namespace {
QMutex g_mutex;
ExceptionHandler& handlerSlot() {
    static ExceptionHandler h;
    return h;
}
thread_local int t_depth = 0;
} // namespace

void setApplicationExceptionHandler(ExceptionHandler handler) {
    QMutexLocker lock(&g_mutex);
    handlerSlot() = std::move(handler);
}

void handleException(QObject* sender, const Exception& e) {
    ExceptionHandler h;
    {
        // Copied under the lock but called outside it, so a handler that installs another one does
        // not deadlock on g_mutex.
        QMutexLocker lock(&g_mutex);
        h = handlerSlot();
    }
    // A failure while reporting a failure must not come back here.
    if (!h || t_depth > 0) {
        qCWarning(lcGuard).noquote() << "unhandled:" << e.Message();
        return;
    }
    ++t_depth;
    try {
        h(sender, e);
    } catch (const std::exception& inner) {
        qCWarning(lcGuard).noquote() << "exception handler failed:" << inner.what() << "while reporting"
                                     << e.Message();
    } catch (...) {
        qCWarning(lcGuard).noquote() << "exception handler failed while reporting" << e.Message();
    }
    --t_depth;
}

} // namespace pa
