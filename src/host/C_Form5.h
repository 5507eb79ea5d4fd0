#pragma once
// Base window of single-record windows: tool bar with "&Sair", Enter moves through the fields.
#include <QDialog>

class QToolBar;
class QToolButton;
class QMenu;

class TF_Single_Form5 : public QDialog {
    Q_OBJECT
public:
    explicit TF_Single_Form5(QWidget* parent = nullptr);
    QToolBar* ToolBar = nullptr;
    QToolButton* B_Sair = nullptr;
    QMenu* PopupMenu3 = nullptr;
    void B_SairClick() { close(); }
    void Sair1Click() { close(); }

protected:
    void keyPressEvent(QKeyEvent* e) override;
};
