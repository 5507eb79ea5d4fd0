#pragma once
// The raw label printer: a TCP listener (port 9100 on real printers) that appends every byte it
// receives, from any number of connections, to one output file.
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

class LsImpressora : public QObject {
    Q_OBJECT
public:
    explicit LsImpressora(QObject* parent = nullptr);
    // Listens on `porta` (0 = any free port). False with the reason in `erro` on failure.
    bool iniciar(const QHostAddress& endereco, quint16 porta, const QString& arquivoSaida, QString* erro);
    quint16 porta() const { return m_servidor.serverPort(); }

private:
    void novaConexao();
    QTcpServer m_servidor;
    QFile m_saida;
};
