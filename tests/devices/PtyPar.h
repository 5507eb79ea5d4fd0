#pragma once
// A pseudo-terminal pair standing in for a serial cable: the code under test opens the slave
// side by its path (/dev/pts/N), the test plays the device on the master side.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

class PtyPar {
public:
    PtyPar() {
        char nome[256] = {};
        if (::openpty(&m_mestre, &m_escravo, nome, nullptr, nullptr) != 0) return;
        m_caminho = QString::fromLocal8Bit(nome);
        termios t{};
        ::tcgetattr(m_escravo, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_escravo, TCSANOW, &t);
        ::fcntl(m_mestre, F_SETFL, ::fcntl(m_mestre, F_GETFL) | O_NONBLOCK);
        // The slave stays open here too, so the terminal is never hung up between the opens and
        // closes of the code under test; the test never reads from it.
    }
    ~PtyPar() {
        pararEnvioContinuo();
        if (m_escravo >= 0) ::close(m_escravo);
        if (m_mestre >= 0) ::close(m_mestre);
    }
    PtyPar(const PtyPar&) = delete;
    PtyPar& operator=(const PtyPar&) = delete;

    bool ok() const { return m_mestre >= 0 && !m_caminho.isEmpty(); }
    QString caminho() const { return m_caminho; }
    int mestre() const { return m_mestre; }

    // The device sends bytes.
    bool enviar(const QByteArray& dados) const {
        qsizetype feito = 0;
        while (feito < dados.size()) {
            const ssize_t n = ::write(m_mestre, dados.constData() + feito, size_t(dados.size() - feito));
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    QThread::msleep(1);
                    continue;
                }
                return false;
            }
            feito += n;
        }
        return true;
    }

    // What the code under test wrote, waiting up to `ms` for at least `minimo` bytes.
    QByteArray receber(int minimo, int ms) const {
        QByteArray lido;
        QElapsedTimer relogio;
        relogio.start();
        char buf[512];
        while (lido.size() < minimo && relogio.elapsed() < ms) {
            const ssize_t n = ::read(m_mestre, buf, sizeof buf);
            if (n > 0)
                lido.append(buf, n);
            else
                QThread::msleep(2);
        }
        return lido;
    }

    // The terminal settings the slave side was given (master and slave share them).
    termios atributos() const {
        termios t{};
        ::tcgetattr(m_mestre, &t);
        return t;
    }

    // A scale that never stops sending, as real ones do.
    void envioContinuo(const QByteArray& dados, int intervaloMs) {
        pararEnvioContinuo();
        m_enviando = true;
        m_thread = std::thread([this, dados, intervaloMs] {
            while (m_enviando) {
                (void)::write(m_mestre, dados.constData(), size_t(dados.size()));
                char lixo[256];
                while (::read(m_mestre, lixo, sizeof lixo) > 0) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(intervaloMs));
            }
        });
    }
    void pararEnvioContinuo() {
        m_enviando = false;
        if (m_thread.joinable()) m_thread.join();
    }

private:
    int m_mestre = -1;
    int m_escravo = -1;
    QString m_caminho;
    std::atomic_bool m_enviando{false};
    std::thread m_thread;
};
