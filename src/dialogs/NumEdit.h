#pragma once
// Numeric edit box: fixed decimals, thousands separators while not being edited, an optional
// value range and a keystroke filter that keeps the text a number at all times.
#include <QLineEdit>
#include <functional>

class TNumEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TNumEdit(QWidget* parent = nullptr);

    Qt::Alignment Alignment() const { return m_alignment; }
    void SetAlignment(Qt::Alignment a);
    int Decimals() const { return m_decimals; }
    void SetDecimals(int d);
    long double MaxValue = 0;
    long double MinValue = 0; // MinValue = MaxValue = 0: no range
    bool ShowSeparator = true;
    double Value() const;
    void SetValue(double v);
    // Raised when the user leaves the box with a value out of range; a beep when unset.
    std::function<void(TNumEdit*)> OnOutOfRange;

    // The text-to-value rule on its own: digits and the first decimal separator count, a
    // leading "-" negates.
    static double TextoParaValor(const QString& texto, QChar separadorDecimal);
    // The text shown while the box is not being edited.
    QString TextoExibicao() const;
    // True when the value is inside the range (or there is no range).
    bool DentroDaFaixa() const;
    // The process-wide decimal separator.
    static QChar SeparadorDecimal();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QString formatar(double v, bool separadores) const;
    bool todoSelecionado() const;

    Qt::Alignment m_alignment = Qt::AlignRight;
    int m_decimals = 2;
    bool m_selecionarNoClique = false;
};
