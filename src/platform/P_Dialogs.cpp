/*
 * Sends message boxes and dialogs down one path: the observer hook first, then either a log line
 * with a preset answer when headless, or the modal Qt window. ShowWarning is messageBox with a
 * fixed icon, title and button, so it follows the same path.
 */
#include "P_Dialogs.h"

#include "P_Settings.h"

#include <QDialog>
#include <QLoggingCategory>
#include <QMutex>
#include <cstdio>

Q_LOGGING_CATEGORY(lcDialogs, "pa.platform.dialogs")

namespace pa {

namespace {
std::atomic<MessageHook> g_hook{nullptr};
QMutex g_outMutex;
} // namespace

void setMessageHook(MessageHook hook) {
    g_hook = hook;
}

void headlessLog(const QString& line) {
    // The lock covers text, newline and flush, so lines logged by different threads do not mix.
    QMutexLocker lock(&g_outMutex);
    const QByteArray b = line.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QMessageBox::StandardButton messageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton, QWidget* parent) {
    // The hook is loaded once, so the null test and the call use the same pointer even if
    // setMessageHook runs in between. It gets the text with its carriage returns still in place.
    if (MessageHook h = g_hook.load()) h(title, text);
    // Some stored texts break their lines with a bare carriage return.
    const QString shown = QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (isHeadless()) {
        headlessLog(QStringLiteral("[%1] %2").arg(title, shown));
        return defaultButton;
    }
    QMessageBox box(icon, title, shown, buttons, parent);
    box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

void ShowWarning(const QString& text, QWidget* parent) {
    messageBox(QMessageBox::Warning, kTituloAdvertencia, text, QMessageBox::Ok, QMessageBox::Ok, parent);
}

int execDialog(QDialog* dialog, int headlessResult) {
    if (MessageHook h = g_hook.load()) h(dialog->windowTitle(), dialog->objectName());
    if (isHeadless()) {
        headlessLog(QStringLiteral("[%1] (%2)").arg(dialog->windowTitle(), dialog->objectName()));
        return headlessResult;
    }
    return dialog->exec();
}

} // namespace pa
