#pragma once
// Modal message boxes of the module. Without a display (headless mode) the box is logged to
// standard output and answered with its default button; the calling code path is the same.
#include "P_Settings.h"

#include <QMessageBox>
#include <QString>

class QWidget;

namespace pa {

// The title of the module's warning boxes.
inline const QString kTituloAdvertencia = QStringLiteral(".:: Advertência ::.");

QMessageBox::StandardButton messageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                       QMessageBox::StandardButton defaultButton = QMessageBox::Ok,
                                       QWidget* parent = nullptr);
// A warning box titled ".:: Advertência ::." with an OK button.
void ShowWarning(const QString& text, QWidget* parent = nullptr);

// Shows a modal dialog, or logs its title and answers `headlessResult` in headless mode.
int execDialog(class QDialog* dialog, int headlessResult);

// Tests can observe message boxes and dialogs: each one is passed here (title and text, or title
// and object name for a dialog) before it is shown or answered.
using MessageHook = void (*)(const QString& title, const QString& text);
void setMessageHook(MessageHook hook);

} // namespace pa
