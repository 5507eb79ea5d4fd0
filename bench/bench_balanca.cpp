// Scale strings parsed per second by the generic parser, frames cut per second from socket text,
// and packets per second through the serial packet splitter. Prints one line per measure.
#include "C_ComDataPacket.h"
#include "U_RotinaBalanca.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QStringList>
#include <cstdio>
#include <functional>

namespace {

// Times scale text handling by passing small steps to one loop, which spends a tenth of the calls
// as warm-up and then restarts the index at 0. Each block in main configures its own parser or
// splitter first, then hands over a lambda that picks its input from the index. What those objects
// hold carries over from warm-up into the timed calls. Weights, frames and packets are totalled
// and printed, so the work has a visible result.
void medir(const char* nome, qint64 n, const std::function<void(qint64)>& passo) {
    for (qint64 i = 0; i < n / 10; ++i)
        passo(i); // warm-up
    QElapsedTimer t;
    t.start();
    for (qint64 i = 0; i < n; ++i)
        passo(i);
    const double s = double(t.nsecsElapsed()) / 1e9;
    std::printf("%-44s %10.0f /s  (%lld in %.3f s, %.0f ns each)\n", nome, double(n) / s,
                static_cast<long long>(n), s, s * 1e9 / double(n));
}

} // namespace

int main() {
    // Numbers read through the default locale now expect a decimal comma, while some texts below
    // carry a point; set before the first parser exists.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const qint64 n = 1000000;
    double soma = 0;

    {
        TBalanca b;
        b.setPosicaoCaracterEstabilizacao(1);
        b.setCaracterPesoEstavel(QStringLiteral("E"));
        b.setUtilizaEstabilizacaoBalanca(1);
        // Positions count from 1: in E001234 the mark is character 1 and the six characters from 2
        // are 001234, which three decimals make 1.234.
        b.setPosicaoInicioPeso(2);
        b.setTamanhoPeso(6);
        b.setCasasDecimaisPeso(3);
        const QStringList s{QStringLiteral("E001234"), QStringLiteral("O001240"), QStringLiteral("E012345")};
        medir("processarString fixed position + stability", n, [&](qint64 i) {
            b.processarString(s[i % 3]);
            soma += b.Peso();
        });
    }
    {
        TBalanca b;
        b.setPosicaoCaracterEstabilizacao(1);
        b.setCaracterPesoEstavel(QStringLiteral("S"));
        b.setUtilizaEstabilizacaoBalanca(1);
        // Character 8 is the first digit after the plus sign, so eight characters give 0001.234
        // without sign or unit.
        b.setPosicaoInicioPeso(8);
        b.setTamanhoPeso(8);
        b.setCasasDecimaisPeso(3);
        const QVariant s[] = {QStringLiteral("ST,GS,+0001.234kg\r\n"),
                              QStringLiteral("US,GS,+0001.250kg\r\n")};
        medir("processarString ST,GS,+0001.234kg (variant)", n, [&](qint64 i) {
            b.processarString(s[i % 2]);
            soma += b.Peso();
        });
    }
    {
        TBalanca b;
        b.setQuantidadeVerificacoesPeso(3);
        b.setPosicaoInicioPeso(1);
        b.setTamanhoPeso(6);
        b.setCasasDecimaisPeso(3);
        const QString s = QStringLiteral("001234");
        medir("processarString repeated-reading stability", n, [&](qint64) {
            b.processarString(s);
            soma += b.Peso();
        });
    }
    {
        TBalanca b;
        b.setProtocoloCapturaPeso(2);
        b.setUtilizaEstabilizacaoBalanca(1);
        const QString s[] = {QStringLiteral("[1.250]"), QStringLiteral("[U1.250]")};
        medir("processarString bracketed capture", n, [&](qint64 i) {
            // Dividing first sends each text three times running: calls 0 to 2 give [1.250], calls
            // 3 to 5 [U1.250].
            b.processarString(s[(i / 3) % 2]);
            soma += b.Peso();
        });
    }
    {
        TBalanca b;
        b.setCaracterInicioString(2);
        b.setTamanhoBuffer(8);
        // The first literal is split because a hex escape would swallow the E0 after it. Joined,
        // the pieces are the start character plus eight more, the buffer size.
        const QString pedacos[] = {QStringLiteral("\x02"
                                                  "E0"),
                                   QStringLiteral("0123"), QStringLiteral("4\r")};
        qint64 quadros = 0;
        medir("geraStringLeitura piece (3 per frame)", n, [&](qint64 i) {
            if (!b.geraStringLeitura(pedacos[i % 3]).isEmpty()) ++quadros;
        });
        std::printf("%-44s %10lld\n", "  frames cut", static_cast<long long>(quadros));
    }
    {
        TSeparadorPacotes s;
        s.Inicio = "\x02";
        s.Fim = "\r";
        const QByteArray dados("\x02"
                               "E001234\r\x02"
                               "E001240\r");
        // Includes the warm-up, so 1100000 reads feed this total.
        qint64 pacotes = 0;
        medir("packet splitter, 2 packets per 18-byte read", n,
              [&](qint64) { pacotes += s.alimentar(dados).size(); });
        std::printf("%-44s %10lld\n", "  packets", static_cast<long long>(pacotes));
    }
    std::printf("(checksum %.3f)\n", soma);
    return 0;
}
