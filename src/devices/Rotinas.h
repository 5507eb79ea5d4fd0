#pragma once
// Station peripherals: the parameter record of a workstation's scale, readers and terminal, and
// the plain routines that open, close, probe and detect the devices it describes.
//
// The routines keep no state of their own and take the record by value. Device arguments are
// objects owned by the caller (QSerialPort, QTcpSocket, QTcpServer) and must be used on the
// thread that owns them (the user-interface thread).
#include <QString>
#include <QVariant>
#include <QtGlobal>

class QObject;
class QSerialPort;
class QTcpSocket;
class TComDataPacket;

enum TParidadePeriferico : quint8 { ppNenhum = 0, ppPar = 1, ppImpar = 2, ppMarca = 3, ppEspaco = 4 };
enum TControleFluxo : quint8 { cfNenhum = 0, cfHardware = 1, cfSoftware = 2 };

struct TParametrizacaoPeriferico {
    bool Parametrizado = false;
    bool ArmazenaBuffer = false;
    QString Balanca;
    QString TipoRotinaBalanca;
    QString PortaComunicacao;
    qint32 TempoEspera = 0;
    QString CaracterEstab;
    QString CaracterOsc;
    QString MascaraStringPeso;
    qint32 UtilizaEstabilizacaoBalanca = 1;
    qint32 UtilizaEstabilizacaoBalancao = 1;
    qint32 TamanhoBuffer = 0;
    qint32 TamanhoString = 0;
    qint32 NumeroDecimais = 0;
    qint32 CaracterInicio = 0;
    qint32 CaracterFim = 0;
    qint32 PosicoesInicioPeso = 0;
    qint32 PosicoesInicioEstab = 0;
    qint32 QuantidadeVerificacaoPeso = 0;
    double VariacaoVerificacaoPeso = 0;
    qint32 BitsSegundos = 0;
    qint32 BitsDados = 0;
    double BitsParada = 0;
    TParidadePeriferico Paridade = ppNenhum;
    TControleFluxo ControleFluxo = cfNenhum;
    qint32 IntervaloPeso = 0;
    QString PortaComunicacaoLeitor;
    QString TipoLeitor;
    QString StringInicioLeitor;
    QString StringFimLeitor;
    qint32 BitsSegundosLeitor = 0;
    qint32 BitsDadosLeitor = 0;
    double BitsParadaLeitor = 0;
    TParidadePeriferico ParidadeLeitor = ppNenhum;
    TControleFluxo ControleFluxoLeitor = cfNenhum;
    qint32 EnviarFeedBackLeitorSerial = 0;
    qint32 FormaEnvioPeso = 0;
    qint32 PosicaoInicioIndicadorPesagem = 0;
    qint32 TamanhoIndicadorPesagem = 0;
    qint32 AtivaLeitor2 = 0;
    QString PortaComunicacaoLeitor2;
    QString TipoLeitor2;
    QString StringInicioLeitor2;
    QString StringFimLeitor2;
    qint32 BitsSegundosLeitor2 = 0;
    qint32 BitsDadosLeitor2 = 0;
    double BitsParadaLeitor2 = 0;
    TParidadePeriferico ParidadeLeitor2 = ppNenhum;
    TControleFluxo ControleFluxoLeitor2 = cfNenhum;
    qint32 EnviarFeedBackLeitorSerial2 = 0;
    QString PortaComunicacaoLeitorPH;
    QString TipoLeitorPH;
    qint32 BitsSegundosLeitorPH = 0;
    qint32 BitsDadosLeitorPH = 0;
    double BitsParadaLeitorPH = 0;
    TParidadePeriferico ParidadeLeitorPH = ppNenhum;
    TControleFluxo ControleFluxoLeitorPH = cfNenhum;
    qint32 TerminalPossuiLeitorPH = 0;
    QString StringInicioLeitorPH;
    QString StringFimLeitorPH;
    qint32 TamanhoMedicaoPH = 0;
    qint32 PosicaoInicioMedicaoPH = 0;
    qint32 NumeroDecimaisMedicaoPH = 0;
    bool UsaSpoolImpressaoEtiqueta = false;
    qint32 TerminalSemPortaSerial = 0;
    qint32 utilizaRFID = 0;
    bool EquipClasConfirmacaoAuto = false;
    QString EquipClasCarcIniStr;
    QString EquipClasCarcFimStr;
    QString EquipClasPortaComunicacao;
    qint32 EquipClasBitsSegundos = 0;
    qint32 EquipClasBitsDados = 0;
    double EquipClasBitsParada = 0;
    TParidadePeriferico EquipClasParidade = ppNenhum;
    TControleFluxo EquipClasControleFluxo = cfNenhum;
    qint16 PosicaoInicialToucinho = 0;
    qint16 TamanhoToucinho = 0;
    qint16 PosicaoInicialLombo = 0;
    qint16 TamanhoLombo = 0;
    qint16 PosicaoCarneMagra = 0;
    qint16 TamanhoCarneMagra = 0;
    qint16 ComandoLeituraPrix = 0;
    qint16 protocoloBalancaPrix = 0;
    qint16 trocarProdBalancaZerada = 0;
    qint16 protocoloCapturaPeso = 0;
    QString portaImpressora1;
    QString portaImpressora2;
    QString balancaComunicacao;
    QString balancaIP;
    quint16 balancaIpPorta = 0; // TCP ports go up to 65535
    qint16 terminalDIF = 0;
    qint16 detectar_porta_serial = 0;
    QVariant id_parametro_balanca_item = 0;
    QVariant id_parametro_balanca = 0;
};

// Database texts to enums, after a locale-aware upper-casing ("ímpar" is "ÍMPAR").
TParidadePeriferico ParidadeDeTexto(const QString& texto);
TControleFluxo ControleFluxoDeTexto(const QString& texto);

// The station's peripheral parameters for a company, a workstation and a scale item
// (0 = the station's default item). Without a parameter row the record keeps its initial values
// and Parametrizado is false. Database failures reach the caller.
TParametrizacaoPeriferico CarregarParametrizacaoPeriferico(int codigoEmpresa, const QString& nomeEstacao,
                                                           int itemBalanca);

// Serial settings of the record applied to a port: fields 21-25 for the scale, 31-35 for the
// reader. Values the device kind does not accept leave the port's current setting.
void AplicarConfiguracaoBalanca(QSerialPort* porta, const TParametrizacaoPeriferico& p);
void AplicarConfiguracaoLeitor(QSerialPort* porta, const TParametrizacaoPeriferico& p);

// Port names from the database may be Windows names ("COM3"). `padrao` turns COMn into a device
// path ("{n}" and "{n-1}" are replaced); a path is used as given and a bare device name is looked
// for under /dev.
QString CaminhoPortaSerial(const QString& nome, const QString& padrao);
// The same with the deployment's COM mapping (default "/dev/ttyS{n-1}").
QString CaminhoPortaSerial(const QString& nome);
// The name a port was given (COM3, /dev/ttyUSB0, ...), kept apart from the device path it maps to.
QString NomePortaSerial(const QSerialPort* porta);
void DefinirNomePortaSerial(QSerialPort* porta, const QString& nome);
void DefinirNomePortaSerial(QSerialPort* porta, const QString& nome, const QString& padrao);

// Opens and configures the scale device (a serial port or a TCP client socket). True only when a
// serial port was opened; a socket's connection is checked afterwards with SocketConectado.
bool ConfigurarPortaBalanca(QObject* dispositivo, const TParametrizacaoPeriferico& p);
// Opens and configures the barcode-reader port and binds the packet splitter to it.
bool ConfigurarPortaLeitor(QObject* porta, TComDataPacket* pacote, const TParametrizacaoPeriferico& p);
// Closes a serial port (storing its settings in PORT.INI first), a client socket or a server socket.
void FecharDispositivo(QObject* dispositivo);
// Stores a serial port's settings in pasta + arquivo (empty folder: PastaTemporaria()).
void GravarConfiguracaoPorta(QObject* porta, const QString& pasta, const QString& arquivo);
// Loads a serial port's settings from an INI file written by GravarConfiguracaoPorta. False when
// the file holds no settings for this port object; values it cannot take are skipped.
bool LerConfiguracaoPorta(QSerialPort* porta, const QString& arquivo);
// True when the port exists and nobody else holds it.
bool PortaSerialExiste(const QString& nomePorta);
// Gives a connecting socket about 600 ms; warns and answers false when it is not connected.
bool SocketConectado(QTcpSocket* socket);
// Reopens `porta` under `nomePorta` and returns what the device sends within about 125 ms.
QString SondarPortaSerial(QSerialPort* porta, const QString& nomePorta);
// Looks for the scale on COM1..COM20 when the record asks for it, storing a newly found port.
void DetectarPortaSerialBalanca(const TParametrizacaoPeriferico& p, QSerialPort* porta);
// Stores the scale item's serial port in the database (no commit here).
void GravarPortaSerialBalanca(const TParametrizacaoPeriferico& p, const QString& nomePorta);
// Digit strings and numbers written with the current locale; `padrao` when the text is no number.
double TextoParaNumero(const QString& texto, double padrao);
// The module's temporary folder, ending with a separator: a folder of the station's own (0700),
// never a link nor someone else's. Throws pa::Exception when none can be had.
QString PastaTemporaria();
// Raises the process's soft limit of open descriptors to its hard limit.
void ElevarLimiteDescritores();
