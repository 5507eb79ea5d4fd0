// Arbitrary bytes through the scale-string parser and its socket framing: the first bytes choose
// the layout, the rest is cut into strings at every 0xFF byte. Nothing may crash, and the socket
// buffer must stay bounded whatever arrives.
#include "U_RotinaBalanca.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

namespace {
qint16 pequeno(uint8_t b) {
    return qint16(int(b % 40) - 4);
} // positions and sizes, a few negative
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    TBalanca b;
    b.setPosicaoInicioPeso(pequeno(data[0]));
    b.setTamanhoPeso(pequeno(data[1]));
    b.setCasasDecimaisPeso(qint16(data[2] % 12));
    b.setPosicaoCaracterEstabilizacao(pequeno(data[3]));
    b.setCaracterPesoEstavel(QString(QChar(data[4] & 0x7F)));
    b.setUtilizaEstabilizacaoBalanca(qint16(data[5] & 1));
    b.setQuantidadeVerificacoesPeso(qint16(data[5] >> 4));
    b.setUtilizaProtocoloPrt1(data[5] & 2);
    b.setProtocoloCapturaPeso((data[5] & 4) ? 2 : 0);
    b.setFormaEnvioPeso((data[5] & 8) ? 1 : 0);
    b.setPosicaoInicioIndicadorPesagem(pequeno(data[6]));
    b.setTamanhoBuffer(data[7] & 0x80 ? qint16(data[7] & 0x7F) : 0);
    b.setCaracterInicioString(data[8]);
    const int n = b.TamanhoBuffer() > 0 ? b.TamanhoBuffer() : 25;

    size_t inicio = 9;
    for (size_t i = 9; i <= size; ++i) {
        if (i < size && data[i] != 0xFF) continue;
        const QString s =
            QString::fromLatin1(reinterpret_cast<const char*>(data + inicio), qsizetype(i - inicio));
        b.processarString(s);
        (void)b.PesoEstavel();
        const QString quadro = b.geraStringLeitura(s);
        if (!quadro.isEmpty() && quadro.size() != n) std::abort();
        if (b.StringSerial().size() > qMax<qsizetype>(TBalanca::kLimiteBuffer, n - 1)) std::abort();
        inicio = i + 1;
    }
    return 0;
}
