#pragma once
// Where label texts and print files physically go: ports, devices and plain files, raw network
// printers (tcp://host:port) and the print system (CUPS). The label routines above this unit
// decide what is sent and which message a failure shows; this unit only moves bytes and says at
// which stage it failed.
#include "P_Exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Print files are written in the single-byte code page of the plant's stations (Windows-1252):
// the printers and the tools that read those files expect it.
QByteArray ParaPaginaCodigo(const QString& texto);
QString DePaginaCodigo(const QByteArray& bytes);

// The stage at which sending to a destination failed.
enum class TEtapaSaida { Abertura, Escrita, Fechamento, Outra };

class ESaidaImpressora : public pa::Exception {
public:
    ESaidaImpressora(TEtapaSaida etapa, const QString& detalhe) : pa::Exception(detalhe), m_etapa(etapa) {}
    TEtapaSaida Etapa() const { return m_etapa; }

private:
    TEtapaSaida m_etapa;
};

namespace saida {

// Settings read with pa::setting().
inline constexpr const char* kImpressora = "Printing/Printer";                    // initial current printer
inline constexpr const char* kTcpConnectTimeout = "Printing/TcpConnectTimeoutMs"; // default 5000
// Also the limit of a label's write to a port or device (printers on a port hold the print lock).
inline constexpr const char* kTcpWriteTimeout = "Printing/TcpWriteTimeoutMs"; // default 10000

// True for "tcp://host:port" (scheme in any case).
bool EhDestinoRede(const QString& destino);

// Opens `destino` for writing (a device, a plain file, or a raw network printer), writes `dados`
// and closes it. Throws ESaidaImpressora with the failing stage; a device that takes no data
// within kTcpWriteTimeout fails at the writing stage, and one that cannot be opened at once (a pipe
// nobody reads) at the opening stage.
void EscreverDestino(const QString& destino, const QByteArray& dados);

// The module's current printer of the print system: the setting kImpressora, else the print
// system's default destination. Shared by every thread of the module.
QString ImpressoraAtual();
void SelecionarImpressora(const QString& nome);
// The installed printers, in the print system's list order.
QStringList ImpressorasInstaladas();
// Selects the first installed printer whose name contains `parte`, ignoring case; false (and the
// selection unchanged) when none does.
bool SelecionarImpressoraPorParte(const QString& parte);

// One raw job named "Spooler Document Name" holding `dados` unchanged. False on failure, with
// the print system's reason in `erro`.
bool TrabalhoRaw(const QString& impressora, const QByteArray& dados, QString* erro = nullptr);

// Prints `texto` as a text document on `impressora` (the printer used as a text device).
// Throws ESaidaImpressora with the failing stage.
void DocumentoTexto(const QString& impressora, const QString& texto);

// Queues the file `arquivo` as one job of `impressora`, in stages like the Windows spooler's
// (open the printer, add the job, copy the data into it, schedule it).
enum class TEtapaSpool { Concluido, AbrirImpressora, AdicionarTrabalho, CopiarArquivo, Escalonar };
struct TResultadoSpool {
    TEtapaSpool etapa = TEtapaSpool::Concluido;
    int codigo = 0; // the print system's error number; 0 when the job was scheduled
    QString detalhe;
};
TResultadoSpool EnviarArquivoSpool(const QString& impressora, const QString& arquivo);

} // namespace saida
