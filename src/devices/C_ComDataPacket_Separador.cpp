/*
 * Cuts a byte stream into packets. alimentar appends each chunk to one buffer and loops, taking
 * packets off its front until what is left is incomplete; the rest waits for the next call. While
 * m_dentroPacote is set, the buffer begins with the start string, if there is one.
 */
#include "C_ComDataPacket.h"

void TSeparadorPacotes::limpar() {
    m_buffer.clear();
    m_dentroPacote = false;
}

void TSeparadorPacotes::descartar(qsizetype n) {
    if (n <= 0) return;
    n = qMin(n, m_buffer.size());
    m_buffer.remove(0, n);
    m_descartados += n;
}

QList<QByteArray> TSeparadorPacotes::alimentar(const QByteArray& dados) {
    QList<QByteArray> pacotes;
    m_buffer.append(dados);
    for (;;) {
        if (!m_dentroPacote) {
            if (Inicio.isEmpty()) {
                if (m_buffer.isEmpty()) break;
                m_dentroPacote = true;
            } else {
                const qsizetype i = m_buffer.indexOf(Inicio);
                // With start string "ABC" and "xxAB" waiting, 4 - 2 = 2 bytes go and "AB" stays.
                if (i < 0) {
                    // Keep only what may be the beginning of a start string split across reads.
                    descartar(m_buffer.size() - (Inicio.size() - 1));
                    break;
                }
                descartar(i);
                m_dentroPacote = true;
            }
        }

        const qsizetype corpo = Inicio.size();
        if (!Fim.isEmpty()) {
            // Searching past the start string keeps it from being taken as its own end when both
            // strings are equal.
            const qsizetype j = m_buffer.indexOf(Fim, corpo);
            if (j < 0) {
                if (m_buffer.size() > LimiteBuffer) {
                    descartar(m_buffer.size());
                    m_dentroPacote = false;
                }
                break;
            }
            if (!Inicio.isEmpty()) {
                // For "<12<345>" between "<" and ">", j is 7 and ultimo 3: three bytes go, and the
                // next round yields "345".
                const qsizetype ultimo = m_buffer.lastIndexOf(Inicio, j - Inicio.size());
                if (ultimo > 0) {
                    descartar(ultimo);
                    continue; // positions moved; look for the stop string again
                }
            }
            const qsizetype fimPacote = j + Fim.size();
            pacotes.append(IncluirDelimitadores ? m_buffer.left(fimPacote) : m_buffer.mid(corpo, j - corpo));
            m_buffer.remove(0, fimPacote);
            m_dentroPacote = false;
            continue;
        }
        if (Tamanho > 0) {
            if (m_buffer.size() - corpo < Tamanho) break;
            const qsizetype fimPacote = corpo + Tamanho;
            pacotes.append(IncluirDelimitadores ? m_buffer.left(fimPacote) : m_buffer.mid(corpo, Tamanho));
            m_buffer.remove(0, fimPacote);
            m_dentroPacote = false;
            continue;
        }
        // Neither a stop string nor a size: whatever has arrived after the start is a packet.
        if (m_buffer.size() > corpo) pacotes.append(IncluirDelimitadores ? m_buffer : m_buffer.mid(corpo));
        // A start string with nothing after it stays in the buffer, so the next chunk becomes its
        // packet.
        if (m_buffer.size() > corpo || Inicio.isEmpty()) {
            m_buffer.clear();
            m_dentroPacote = false;
        }
        break;
    }
    return pacotes;
}
