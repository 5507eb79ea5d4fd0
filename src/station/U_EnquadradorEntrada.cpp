#include "U_EnquadradorEntrada.h"

#include "C_ComDataPacket.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcEnquadrador, "pa.station.enquadramento")

namespace {
constexpr char kSTX = '\x02';
constexpr char kETX = '\x03';
// The fixed part of a line string before its grams.
constexpr qsizetype kParteFixaStringLinha = 25;

bool fimDeMensagem(char c) {
    return c == '\r' || c == '\n' || c == kETX;
}

bool branco(char c) {
    return uchar(c) <= 0x20;
}

qsizetype brancosIniciais(const QByteArray& b) {
    qsizetype i = 0;
    while (i < b.size() && branco(b.at(i)))
        ++i;
    return i;
}

bool soBrancos(const QByteArray& b) {
    return brancosIniciais(b) == b.size();
}

// A byte that can start a new frame leaves the dropping of an overlong one behind it.
bool limite(char c) {
    return fimDeMensagem(c) || c == kSTX;
}
} // namespace

void TEnquadradorLinha::limpar() {
    m_pendente.clear();
    m_terminadorVisto = false;
    m_descartando = false;
}

void TEnquadradorLinha::fecharQuadro(QList<TQuadro>& quadros) {
    if (!soBrancos(m_pendente)) quadros.append({m_pendente, false});
    m_pendente.clear();
}

QList<TQuadro> TEnquadradorLinha::alimentar(const QByteArray& dados) {
    QList<TQuadro> quadros;
    for (const char c : dados) {
        if (m_descartando) {
            if (!limite(c)) {
                ++m_descartados;
                continue;
            }
            m_descartando = false;
        }
        if (fimDeMensagem(c)) {
            m_terminadorVisto = true;
            fecharQuadro(quadros);
            continue;
        }
        if (c == kSTX) {
            // Equipment that ends its messages and starts a new one before ending the last has
            // lost that end: what is pending is a beginning only. Without ends seen, text pending
            // before a start is a message of its own (or noise, which the reading side records
            // instead of having it glued to the next box).
            if (m_terminadorVisto)
                cortarPendente(quadros);
            else
                fecharQuadro(quadros);
            continue;
        }
        if (m_pendente.size() >= LimiteQuadro) {
            qCWarning(lcEnquadrador) << "frame longer than" << LimiteQuadro << "bytes: cut";
            quadros.append({m_pendente, true});
            m_pendente.clear();
            m_descartando = true;
            ++m_descartados;
            continue;
        }
        m_pendente.append(c);
        if (c == 'g' && ConcluirNaStringLinha && !m_terminadorVisto &&
            m_pendente.size() - brancosIniciais(m_pendente) > kParteFixaStringLinha)
            fecharQuadro(quadros);
    }
    return quadros;
}

void TEnquadradorLinha::cortarPendente(QList<TQuadro>& quadros) {
    if (!soBrancos(m_pendente)) {
        TQuadro q;
        q.dados = m_pendente;
        q.cortado = true;
        quadros.append(q);
    }
    m_pendente.clear();
}

QList<TQuadro> TEnquadradorLinha::descartarPendente() {
    QList<TQuadro> quadros;
    if (m_descartando) {
        // The rest of an overlong frame: its beginning has already gone out.
        m_descartando = false;
        m_pendente.clear();
        return quadros;
    }
    cortarPendente(quadros);
    return quadros;
}

QList<TQuadro> TEnquadradorLinha::concluir() {
    QList<TQuadro> quadros;
    if (m_descartando) {
        // The rest of an overlong frame: its beginning has already gone out.
        m_descartando = false;
        m_pendente.clear();
        return quadros;
    }
    fecharQuadro(quadros);
    return quadros;
}

TEnquadradorLinha EnquadradorEsteira(TProtocoloEsteira protocolo) {
    TEnquadradorLinha e;
    switch (protocolo) {
    case TProtocoloEsteira::Torfresma:
    case TProtocoloEsteira::WRAutomacao:
        // Their messages are line strings (or short error markers), whose end is known.
        e.ConcluirNaStringLinha = true;
        break;
    case TProtocoloEsteira::Aplipack:
        // Its messages carry fields after the weight that the station does not read, so their
        // length tells nothing; only a message end or silence completes one.
        break;
    }
    return e;
}

void ConfigurarSeparadorBalanca(TSeparadorPacotes& separador, int caracterInicio, int tamanhoBuffer) {
    const auto caractere = [](int codigo) {
        return codigo > 0 && codigo <= 0xFF ? QByteArray(1, char(codigo)) : QByteArray();
    };
    separador.Inicio = caractere(caracterInicio);
    separador.Fim.clear();
    separador.Tamanho = separador.Inicio.isEmpty() ? 0 : (tamanhoBuffer > 0 ? tamanhoBuffer : 25);
    separador.IncluirDelimitadores = true;
    separador.LimiteBuffer = 1024;
    separador.limpar();
}
