/*
 * Learns a closed loopback port by binding and releasing a free one, and cancels queued jobs on
 * the configured CUPS queues, skipping unset names.
 */
#include "LabelTestSupport.h"

#include <QTcpServer>
#include <cups/cups.h>

namespace labeltest {

quint16 portaFechada() {
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0)) return 1;
    const quint16 p = s.serverPort();
    s.close();
    return p;
}

void limparFilaCups() {
    for (const QString& fila : {filaCups(), QString::fromLocal8Bit(qgetenv("PA_CUPS_REJECTING_QUEUE"))})
        if (!fila.isEmpty()) cupsCancelJob2(CUPS_HTTP_DEFAULT, fila.toUtf8().constData(), CUPS_JOBID_ALL, 1);
}

} // namespace labeltest
