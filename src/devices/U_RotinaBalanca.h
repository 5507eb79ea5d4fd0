#pragma once
// The generic scale-string parser. Scales send their strings continuously; TBalanca keeps the
// history it needs (previous weight, repetition counters, weighing sequence, socket buffer) to
// say for every string what the weight is and whether it is stable.
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QtGlobal>

// The text with only the characters 0 to 9 kept, in order.
QString SomenteDigitos(const QString& texto);

class TBalanca {
public:
    TBalanca() = default;

    // Parses one scale string; Peso, PesoEstavel and StringProcessada tell the outcome.
    // Malformed strings never throw: they keep the previous weight.
    void processarString(const QVariant& stringBalanca);
    // Appends text received from a socket and returns the next complete frame, or "".
    QString geraStringLeitura(const QString& texto);

    // The socket buffer never holds more than this after an extraction.
    static constexpr int kLimiteBuffer = 200;

    qint16 PosicaoCaracterEstabilizacao() const { return FPosicaoCaracterEstabilizacao; }
    void setPosicaoCaracterEstabilizacao(qint16 v) { FPosicaoCaracterEstabilizacao = v; }
    QString CaracterPesoEstavel() const { return FCaracterPesoEstavel; }
    void setCaracterPesoEstavel(const QString& v) { FCaracterPesoEstavel = v; }
    qint16 PosicaoInicioPeso() const { return FPosicaoInicioPeso; }
    void setPosicaoInicioPeso(qint16 v) { FPosicaoInicioPeso = v; }
    qint16 TamanhoPeso() const { return FTamanhoPeso; }
    void setTamanhoPeso(qint16 v) { FTamanhoPeso = v; }
    qint16 CasasDecimaisPeso() const { return FCasasDecimaisPeso; }
    void setCasasDecimaisPeso(qint16 v) { FCasasDecimaisPeso = v; }
    qint16 UtilizaEstabilizacaoBalanca() const { return FUtilizaEstabilizacaoBalanca; }
    void setUtilizaEstabilizacaoBalanca(qint16 v) { FUtilizaEstabilizacaoBalanca = v; }
    qint16 QuantidadeVerificacoesPeso() const { return FQuantidadeVerificacoesPeso; }
    void setQuantidadeVerificacoesPeso(qint16 v) { FQuantidadeVerificacoesPeso = v; }

    double Peso() const { return FPeso; }
    bool PesoEstavel() const { return FPesoEstavel; }

    bool StringProcessada() const { return FStringProcessada; }
    void setStringProcessada(bool v) { FStringProcessada = v; }
    bool UtilizaProtocoloPrt1() const { return FUtilizaProtocoloPrt1; }
    void setUtilizaProtocoloPrt1(bool v) { FUtilizaProtocoloPrt1 = v; }
    qint16 ProtocoloCapturaPeso() const { return FProtocoloCapturaPeso; }
    void setProtocoloCapturaPeso(qint16 v) { FProtocoloCapturaPeso = v; }
    qint32 CaracterInicioString() const { return FCaracterInicioString; }
    void setCaracterInicioString(qint32 v) { FCaracterInicioString = v; }
    QDateTime UltimaLeituraBalanca() const { return FUltimaLeituraBalanca; }
    void setUltimaLeituraBalanca(const QDateTime& v) { FUltimaLeituraBalanca = v; }
    qint16 TamanhoBuffer() const { return FTamanhoBuffer; }
    void setTamanhoBuffer(qint16 v) { FTamanhoBuffer = v; }
    qint16 FormaEnvioPeso() const { return FFormaEnvioPeso; }
    void setFormaEnvioPeso(qint16 v) { FFormaEnvioPeso = v; }
    qint16 PosicaoInicioIndicadorPesagem() const { return FPosicaoInicioIndicadorPesagem; }
    void setPosicaoInicioIndicadorPesagem(qint16 v) { FPosicaoInicioIndicadorPesagem = v; }
    qint16 TamanhoIndicadorPesagem() const { return FTamanhoIndicadorPesagem; }
    void setTamanhoIndicadorPesagem(qint16 v) { FTamanhoIndicadorPesagem = v; }

    // What is waiting in the socket buffer (diagnostics and tests).
    QString StringSerial() const { return FStringSerial; }

    qint32 QuantidadeVezesPesoVerificado = 0;
    qint32 QuantidadeChecagemPeso = 0;
    double vSeqPesagemAnterior = 0;

private:
    void manterPesoAnterior();
    QString obterCaracterEstabilizacao(const QString& s) const;
    float fatorCasasDecimais() const;
    double extrairPeso(const QString& s) const;
    double extrairIndicadorPesagem(const QString& s);
    // False when the weight is no number (the string is then rejected).
    bool extrairPesoProtocoloCaptura(const QString& s, double& peso);

    qint16 FPosicaoCaracterEstabilizacao = 0;
    QString FCaracterPesoEstavel;
    qint16 FPosicaoInicioPeso = 0;
    qint16 FTamanhoPeso = 0;
    qint16 FCasasDecimaisPeso = 0;
    qint16 FUtilizaEstabilizacaoBalanca = 0;
    qint16 FQuantidadeVerificacoesPeso = 0;
    double FPesoAnterior = 0;
    double FPesoAnteriorChecagem = 0;
    double FPeso = 0;
    bool FPesoEstavel = false;
    bool FStringProcessada = false;
    bool FPesoEstavelAnterior = false;
    bool FUtilizaProtocoloPrt1 = false;
    qint16 FProtocoloCapturaPeso = 0;
    QString FStringSerial;
    qint32 FCaracterInicioString = 0;
    QDateTime FUltimaLeituraBalanca;
    qint16 FTamanhoBuffer = 0;
    qint16 FFormaEnvioPeso = 0;
    qint16 FPosicaoInicioIndicadorPesagem = 0;
    qint16 FTamanhoIndicadorPesagem = 0;
};

struct TParametrizacaoPeriferico;

// Sets the parser up from the station's parameters, as the reading thread does for a generic
// scale (TipoRotinaBalanca "G"); false, leaving the parser alone, for any other routine.
bool ConfigurarBalancaGenerica(TBalanca& balanca, const TParametrizacaoPeriferico& p);

// What the generic reading needs of the reading thread that owns the scale.
class ILeituraPesagem {
public:
    virtual ~ILeituraPesagem() = default;
    // Whether the cycle is in its weighing phase.
    virtual bool PesagemAtiva() const = 0;
    // The weight to record, in kilograms (the thread's Peso_Gravar).
    virtual void DefinirPesoGravar(double peso) = 0;
    // Milliseconds to wait before each string is parsed (TempoEspera of the parameters).
    virtual int TempoEsperaPesagem() const = 0;
};

// One scale string through the thread's parser: the weight as text in the current locale
// ("" when no weighing is active). A failure is shown as an error box and gives "".
QString LeituraGenerica(ILeituraPesagem& leitura, TBalanca& balanca, const QVariant& stringBalanca);
