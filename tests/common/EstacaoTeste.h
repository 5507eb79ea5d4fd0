#pragma once
// The steps the station's end-to-end tests share: fixture statements on the test database, a
// port for the equipment to listen on, and the window driven the way an operator does it. The
// waits are generous because the reading thread starts and stops its devices on its own.
#include "P_Query.h"
#include "U_ProducaoAutomatizada.h"
#include "U_ThreadLeitura.h"

#include <QComboBox>
#include <QFrame>
#include <QHostAddress>
#include <QPushButton>
#include <QString>
#include <QTcpServer>
#include <QTest>
#include <memory>

namespace pa::test {

inline void executar(const QString& sql) {
    pa::TQuery q;
    q.SQL.SetText(sql);
    q.ExecSQL();
}

inline int contar(const QString& sql) {
    pa::TQuery q;
    q.SQL.SetText(sql);
    q.Open();
    return int(q.Fields(0).AsInteger());
}

// The port is free once the listener closes; whoever takes it next is the equipment the test
// starts, so a clash with another process is possible but rare enough.
inline int portaLivre() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// A new window on the line of that description. False when the line is not offered or the
// station will not let it start (a line the user may not run, for one).
inline bool mostrar(std::unique_ptr<TF_ProducaoAutomatizada>& form, const QString& linha) {
    form = std::make_unique<TF_ProducaoAutomatizada>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) return false;
    const int i = form->DBLookupComboBox1->findText(linha);
    if (i < 0) return false;
    form->SelecionarLinha(i);
    return form->pnInicio->isEnabled();
}

// Started means the reading thread runs, not merely that the button was pressed.
inline bool iniciar(TF_ProducaoAutomatizada& form) {
    form.btnInicioClick();
    return QTest::qWaitFor([] { return ThreadLeitura && ThreadLeitura->isRunning(); }, 10000);
}

// The button only stops a running station (pressed otherwise it starts one); stopped means the
// reading thread is gone.
inline bool parar(TF_ProducaoAutomatizada& form) {
    if (form.btnInicio->text() == QLatin1String("Parar")) form.btnInicioClick();
    return QTest::qWaitFor([] { return !ThreadLeitura; }, 10000);
}

} // namespace pa::test
