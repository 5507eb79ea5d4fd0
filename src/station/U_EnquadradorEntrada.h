#pragma once
// Framing of what the station's devices send over TCP: the byte stream of a connection is cut
// into messages, so two messages in one read are two, and a message split over several reads is
// one. Serial devices are framed by TComDataPacket; network scales by the same splitter.
#include <QByteArray>
#include <QList>

class TSeparadorPacotes;

struct TQuadro {
    QByteArray dados;
    // The frame outgrew the limit: `dados` is its beginning and the rest was dropped.
    bool longo = false;
    // Not a message: the beginning of one whose end never came (the connection closed, the line
    // fell silent or a new message started on a connection that ends its messages). It is only
    // told, never processed: a box cut short would carry a wrong weight.
    bool cortado = false;
};

// Conveyor equipment on TCP sends text messages. A message ends at CR, LF or ETX (CR LF counts
// once: the empty frame between them is not a message); an STX begins a new one, so a message
// whose end was lost does not swallow the next. Frames holding nothing but blanks and control
// characters are not messages. The STX, ETX, CR and LF themselves are never part of a message.
// On a connection that has shown message ends, text pending at an STX is the unfinished beginning
// of a message: it comes out marked `cortado`, never as a message.
//
// Equipment that sends no end at all is still understood: until a connection has shown a message
// end, a line string (25 fixed characters, the grams, "g") is complete at its "g", and whatever
// else is pending becomes a message when the line falls silent (concluir). Once a message end has
// been seen, only message ends cut.
class TEnquadradorLinha {
public:
    // Line strings end at their "g" while no message end has been seen.
    bool ConcluirNaStringLinha = false;
    // A frame longer than this is cut: its beginning goes out marked `longo`, the rest up to the
    // next message end is dropped.
    int LimiteQuadro = 1024;

    // Feeds received bytes; returns the frames they complete, in order.
    QList<TQuadro> alimentar(const QByteArray& dados);
    // Whatever is pending is complete: the line fell silent on equipment that sends no ends.
    QList<TQuadro> concluir();
    // Whatever is pending is cut short (the connection closed, or a connection that ends its
    // messages fell silent halfway through one): it comes out marked `cortado`.
    QList<TQuadro> descartarPendente();
    bool temPendente() const { return !m_pendente.isEmpty(); }
    // The equipment was seen ending its messages on this connection.
    bool terminaMensagens() const { return m_terminadorVisto; }
    // A new connection: nothing of the previous one is kept.
    void limpar();
    // Bytes dropped beyond LimiteQuadro so far.
    qint64 descartados() const { return m_descartados; }

private:
    void fecharQuadro(QList<TQuadro>& quadros);
    void cortarPendente(QList<TQuadro>& quadros);

    QByteArray m_pendente;
    bool m_terminadorVisto = false;
    bool m_descartando = false;
    qint64 m_descartados = 0;
};

enum class TProtocoloEsteira { Aplipack, Torfresma, WRAutomacao };

// The framing each conveyor supplier's messages need.
TEnquadradorLinha EnquadradorEsteira(TProtocoloEsteira protocolo);

// A network scale's reading is the fixed number of characters (`tamanhoBuffer`, 25 when 0) after
// its start character (a code, 0 = none), whatever follows them: the stop character plays no part,
// so a scale that sends none, or blanks where it would be, is read all the same. The frame keeps
// the start character, because the scale-string parser looks for it. Without a start character
// each read is passed on as it came (the parser then finds no reading in it).
void ConfigurarSeparadorBalanca(TSeparadorPacotes& separador, int caracterInicio, int tamanhoBuffer);
