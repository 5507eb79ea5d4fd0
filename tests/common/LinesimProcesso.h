#pragma once
// linesim as a real process for the station's tests: it prints one ready line per mode
// ("mode address"), then logs every message, reply and PLC write to its log file.
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace pa::test {

inline QString binario(const char* relativo) {
    return QString::fromLocal8Bit(qgetenv("PA_BINARY_DIR")) + QLatin1Char('/') + QLatin1String(relativo);
}

class LinesimProcesso {
public:
    ~LinesimProcesso() { parar(); }
    // Starts linesim with `argumentos` (its log added) and waits for `modos` ready lines.
    bool iniciar(const QStringList& argumentos, int modos) {
        m_log = m_dir.filePath(QStringLiteral("linesim.log"));
        m_processo.setProgram(binario("tools/linesim/linesim"));
        m_processo.setArguments(argumentos + QStringList{QStringLiteral("--log"), m_log});
        m_processo.start();
        if (!m_processo.waitForStarted(5000)) return false;
        QElapsedTimer t;
        t.start();
        while (m_prontos.size() < modos && t.elapsed() < 10000) {
            m_processo.waitForReadyRead(200);
            while (m_processo.canReadLine()) {
                const QString linha = QString::fromUtf8(m_processo.readLine()).trimmed();
                const qsizetype espaco = linha.indexOf(QLatin1Char(' '));
                if (espaco > 0) m_prontos.insert(linha.left(espaco), linha.mid(espaco + 1));
            }
            if (m_processo.state() != QProcess::Running) break;
        }
        return m_prontos.size() >= modos;
    }
    QString endereco(const QString& modo) const { return m_prontos.value(modo); }
    int porta(const QString& modo) const { return endereco(modo).section(QLatin1Char(':'), -1).toInt(); }
    QString log() const {
        QFile f(m_log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The replies a mode logged ("... MODE reply TEXT"), in order.
    QStringList respostas(const QString& modo) const {
        QStringList r;
        const QString marca = QLatin1Char(' ') + modo + QStringLiteral(" reply ");
        for (const QString& linha : log().split(QLatin1Char('\n'))) {
            const qsizetype i = linha.indexOf(marca);
            if (i >= 0) r << linha.mid(i + marca.size());
        }
        return r;
    }
    // A file in the process's own folder (scripts, printer output).
    QString arquivo(const QString& nome) const { return m_dir.filePath(nome); }
    QString roteiro(const QString& nome, const QString& texto) {
        const QString caminho = arquivo(nome);
        QFile f(caminho);
        if (f.open(QIODevice::WriteOnly)) f.write(texto.toUtf8());
        return caminho;
    }
    void parar() {
        if (m_processo.state() == QProcess::NotRunning) return;
        m_processo.terminate();
        if (!m_processo.waitForFinished(5000)) {
            m_processo.kill();
            m_processo.waitForFinished(5000);
        }
    }

private:
    QTemporaryDir m_dir;
    QProcess m_processo;
    QString m_log;
    QHash<QString, QString> m_prontos;
};

} // namespace pa::test
