/*
 * Sets up a window whose tool bar button and Escape action both close it, and turns Enter into a
 * move to the next field or grid column instead of the dialog's default button.
 */
#include "C_Form5.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TF_Single_Form5::TF_Single_Form5(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    ToolBar = new QToolBar(this);
    B_Sair = new QToolButton(this);
    B_Sair->setObjectName(QStringLiteral("B_Sair"));
    B_Sair->setText(tr("&Sair"));
    B_Sair->setToolTip(tr("Fechar a tela"));
    B_Sair->setStyleSheet(QStringLiteral("QToolButton { font-weight: bold; color: navy; }"));
    ToolBar->addWidget(B_Sair);
    connect(B_Sair, &QToolButton::clicked, this, [this] { B_SairClick(); });
    PopupMenu3 = new QMenu(this);
    QAction* sair = PopupMenu3->addAction(tr("&Sair"));
    sair->setShortcut(QKeySequence(Qt::Key_Escape));
    // Registered on the window too, so Escape works while the popup menu is closed.
    addAction(sair);
    connect(sair, &QAction::triggered, this, [this] { Sair1Click(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ToolBar);
    QApplication::processEvents();
}

void TF_Single_Form5::keyPressEvent(QKeyEvent* e) {
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) return QDialog::keyPressEvent(e);
    QWidget* w = focusWidget();
    if (auto* grid = qobject_cast<QAbstractItemView*>(w)) {
        // In a grid Enter walks the columns of the row, wrapping to the first.
        const QModelIndex cur = grid->currentIndex();
        // Zero without a model, which also keeps the remainder below from dividing by zero. With 4
        // columns, column 3 leads to (3 + 1) % 4 = 0, in the same row.
        const int columns = grid->model() ? grid->model()->columnCount() : 0;
        if (cur.isValid() && columns > 0)
            grid->setCurrentIndex(grid->model()->index(cur.row(), (cur.column() + 1) % columns));
        // Enter stays in the grid even when no cell is current.
        return;
    }
    if (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w)) return QDialog::keyPressEvent(e);
    focusNextChild();
}
