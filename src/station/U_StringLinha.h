#pragma once
// A box's line string and the messages the conveyor equipment sends for a box, taken apart
// without the database. Positions are those of the line string (1-based in the comments):
//   1-9 product code, 10-19 pre-label id, 20 temperature, 21 line type, 23-24 pieces,
//   25 separator, 26 to the end gross grams followed by "g".
// The checks that need nothing but the text are decided here (as error codes); the reading thread
// adds those that need the database, in its own order.
#include "U_Fornecedor.h"

#include <QString>
#include <optional>

namespace linha {

// A reader string of the wrong length is recorded as this string.
QString StringLeituraInvalida();
// Readers send positions 1-25 and the station adds the weight.
constexpr int kTamanhoLeitura = 25;

// Positions 1-9 as a whole number; nothing when they are not digits (blanks around them aside):
// such a string is refused as a box whose product field is not readable.
std::optional<qlonglong> CodigoProduto(const QString& r);
// Positions 10-19 as they came.
QString PreEtiqueta(const QString& r);
// Positions 10-19 hold ten digits: the pre-label can be told even when the rest is unreadable.
bool PreEtiquetaLegivel(const QString& r);
// The longest text a status row keeps of what the equipment sent (its string_plc column).
constexpr int kLarguraStringPlc = 400;
// A text that is neither a line string (19 digits, its weight field, "g") nor one of the
// equipment's error markers: no piece of conveyor equipment at work sends it.
bool MensagemMalformada(const QString& texto);
// No pre-label: nothing there, or ten zeros.
bool PreEtiquetaAusente(const QString& preEtiqueta);

struct TPesoBruto {
    QString texto; // positions 26 on, without their first "g"
    double kg = 0; // 0 when the text is no finite number
    bool valido = false;
};
// A weight is valid when its text is a finite number of grams above zero.
TPesoBruto PesoBruto(const QString& r);

// Positions 23-24.
QString Pecas(const QString& r);
// A PLC box must carry its piece count: nothing there or "00" is none.
bool PecasAusentes(const QString& pecas);

// A weight in kilograms as whole grams; empty when it is no finite weight a box can have (a
// figure too large for whole grams is taken for a reading gone wrong, not rounded into nonsense).
QString Gramas(double kg);

// The error code of a conveyor supplier's error marker (Torfresma, WR Automação) found in a
// received text, or an empty text.
QString CodigoMarcador(TFornecedor esteira, const QString& texto);

// An Aplipack message: 3-9 alphanumeric pre-label id, 11-16 product code, 17-19 three characters
// that go to positions 22-24 of the line string, 21-25 gross kilograms with "." for the decimals.
struct TMensagemAplipack {
    bool naoLido = false; // "NO LEIDO": the reader did not read the pre-label
    QString idAlfa, produto, tres, pesoTexto;
    bool pesoNumero = false; // positions 21-25 hold a number (otherwise ERROR_0002)
    QString gramas;          // empty when the weight is no finite weight
    QString erro;            // the error code the message itself decides, or empty
};
TMensagemAplipack LerMensagemAplipack(const QString& texto);
// The line string of an accepted Aplipack message once its pre-label's id is known; nothing when
// the product code is no number (the box is refused, ERROR_0001). Every Aplipack box carries temperature "R"
// and line type "1".
std::optional<QString> StringAplipack(const TMensagemAplipack& m, const QString& idPreEtiqueta);

// `texto` preceded by "0"s up to `largura` characters; a longer text stays as it is.
QString PreencheZeros(const QString& texto, int largura);

} // namespace linha
