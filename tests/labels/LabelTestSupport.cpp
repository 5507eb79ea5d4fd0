#include "LabelTestSupport.h"

#include <QTcpServer>

namespace labeltest {

quint16 portaFechada() {
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0)) return 1;
    const quint16 p = s.serverPort();
    s.close();
    return p;
}

} // namespace labeltest
