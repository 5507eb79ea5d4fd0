#pragma once
// The simulator's log: one line per message sent, reply received, PLC write or connection change,
// "yyyy-MM-ddTHH:mm:ss.zzz MODE EVENT TEXT", to standard output or a file.
#include <QFile>
#include <QString>

class LsRegistro {
public:
    // An empty name logs to standard output.
    bool abrir(const QString& arquivo, QString* erro);
    void registrar(const QString& modo, const QString& evento, const QString& texto = QString());
    // Lines logged before this are held back, so that on standard output the ready lines of the
    // modes come first.
    void liberar();

private:
    QFile m_saida;
    bool m_liberado = false;
    QByteArray m_retido;
};
