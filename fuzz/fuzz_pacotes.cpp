// Arbitrary bytes through the serial packet splitter: the first bytes choose the start and stop
// strings and the packet size, the rest arrives in chunks. Packets never hold their delimiters
// (unless asked to) and what waits in the splitter stays bounded.
#include "C_ComDataPacket.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const size_t li = data[0] % 4, lf = data[1] % 4;
    if (size < 4 + li + lf) return 0;
    TSeparadorPacotes s;
    s.Tamanho = data[2] % 16;
    s.IncluirDelimitadores = data[3] & 1;
    s.LimiteBuffer = 256;
    const size_t passo = 1 + (data[3] >> 1) % 32;
    s.Inicio = QByteArray(reinterpret_cast<const char*>(data + 4), qsizetype(li));
    s.Fim = QByteArray(reinterpret_cast<const char*>(data + 4 + li), qsizetype(lf));
    for (size_t i = 4 + li + lf; i < size; i += passo) {
        const size_t n = qMin(passo, size - i);
        const QList<QByteArray> pacotes =
            s.alimentar(QByteArray(reinterpret_cast<const char*>(data + i), qsizetype(n)));
        for (const QByteArray& p : pacotes) {
            if (!s.IncluirDelimitadores && !s.Fim.isEmpty() && p.contains(s.Fim)) std::abort();
            if (s.IncluirDelimitadores && !s.Fim.isEmpty() && !p.endsWith(s.Fim)) std::abort();
            if (s.Fim.isEmpty() && s.Tamanho > 0 &&
                p.size() != s.Tamanho + (s.IncluirDelimitadores ? s.Inicio.size() : 0))
                std::abort();
        }
        if (s.pendente() > s.LimiteBuffer + qsizetype(passo) + s.Inicio.size()) std::abort();
    }
    return 0;
}
