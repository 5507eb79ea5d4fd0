/*
 * Provides a line edit for numbers that holds plain text while in use and paints a formatted
 * version when it lacks the focus. The text is the only store of the number: SetValue() writes it
 * and Value() parses it again on each call. keyPressEvent() keeps typed input in shape, while the
 * range is checked only when the focus leaves.
 */
#include "NumEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QLoggingCategory>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QTimer>
#include <cmath>

Q_LOGGING_CATEGORY(lcNumEdit, "pa.dialogs.numedit")

TNumEdit::TNumEdit(QWidget* parent) : QLineEdit(parent) {
    QLineEdit::setAlignment(m_alignment | Qt::AlignVCenter);
    SetValue(0);
}

QChar TNumEdit::SeparadorDecimal() {
    const QString dp = QLocale().decimalPoint();
    return dp.isEmpty() ? QChar('.') : dp.at(0);
}

void TNumEdit::SetAlignment(Qt::Alignment a) {
    m_alignment = a;
    QLineEdit::setAlignment(a | Qt::AlignVCenter);
    update();
}

void TNumEdit::SetDecimals(int d) {
    // The text is rewritten with the new precision, so digits cut here are lost: 1.239 becomes
    // 1.24 at two decimals, and going back to three gives 1.240.
    m_decimals = qBound(0, d, 18);
    setText(formatar(Value(), false));
}

// Keeps ASCII digits and the first decimal separator and skips the rest. With ',' as separator,
// "-1.234,50" is collected as "01234.50" and gives -1234.5. The leading "0" makes an empty text
// count as 0 and ",5" as 0.5. A minus counts only as the first character.
double TNumEdit::TextoParaValor(const QString& texto, QChar separadorDecimal) {
    QString numero = QStringLiteral("0");
    bool temSeparador = false;
    for (const QChar c : texto) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            numero += c;
        } else if (c == separadorDecimal && !temSeparador) {
            numero += QLatin1Char('.');
            temSeparador = true;
        }
    }
    double v = numero.toDouble();
    if (v != 0 && texto.startsWith(QLatin1Char('-'))) v = -v;
    return v == 0 ? 0.0 : v; // never a negative zero
}

double TNumEdit::Value() const {
    // A text equal to the object name is no input. Without this test, a box named "Edit1" would
    // read as 1.
    if (text() == objectName() && !objectName().isEmpty()) return 0;
    return TextoParaValor(text(), SeparadorDecimal());
}

QString TNumEdit::formatar(double v, bool separadores) const {
    QLocale loc;
    loc.setNumberOptions(separadores ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
    return loc.toString(v, 'f', m_decimals);
}

void TNumEdit::SetValue(double v) {
    setText(formatar(v, false));
    if (hasFocus()) selectAll();
    update();
}

QString TNumEdit::TextoExibicao() const {
    return formatar(Value(), ShowSeparator);
}

bool TNumEdit::DentroDaFaixa() const {
    // Both limits at 0 mean that no range is set. Otherwise the limits themselves are allowed.
    if (MinValue == 0 && MaxValue == 0) return true;
    const long double v = Value();
    return v >= MinValue && v <= MaxValue;
}

bool TNumEdit::todoSelecionado() const {
    return !text().isEmpty() && selectedText() == text();
}

void TNumEdit::keyPressEvent(QKeyEvent* e) {
    const bool controle =
        e->matches(QKeySequence::Copy) || e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut);
    const bool retrocesso = e->key() == Qt::Key_Backspace;
    const QString typed = e->text();
    // Navigation and editing keys without a character (arrows, Home, Delete...) pass untouched.
    if (!controle && !retrocesso && (typed.isEmpty() || !typed.at(0).isPrint())) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    const QChar dp = SeparadorDecimal();
    QChar ch = (controle || retrocesso) ? QChar() : typed.at(0);
    // Comma and point both stand for the locale's separator, so either key works.
    if (ch == QLatin1Char(',') || ch == QLatin1Char('.')) ch = dp;

    const bool digito = ch.isDigit() && ch.unicode() < 128;
    const bool separador = !ch.isNull() && ch == dp;
    const bool menos = ch == QLatin1Char('-');
    if (!(digito || separador || menos || retrocesso || controle)) {
        e->accept();
        return;
    }
    // With the caret before the minus, a digit would push the sign inside the text: "5-12" would
    // be read as 512.
    if ((digito || separador || controle) && Value() < 0 && cursorPosition() == 0 && !hasSelectedText()) {
        QApplication::beep();
        e->accept();
        return;
    }
    if (separador && m_decimals == 0) {
        e->accept();
        return;
    }

    QString t = text();
    int cursor = cursorPosition();

    // Minus switches the sign instead of being inserted, except when the whole text is selected
    // and a new number begins. A value of 0 stays as it is. setText() moves the caret to the end,
    // so it is put back, shifted by the one character added or removed.
    if (menos) {
        if (todoSelecionado()) {
            insert(QStringLiteral("-"));
        } else {
            const double v = Value();
            if (v > 0) {
                setText(QLatin1Char('-') + t);
                setCursorPosition(cursor + 1);
            } else if (v < 0) {
                setText(t.mid(1));
                setCursorPosition(qMax(0, cursor - 1));
            }
        }
        e->accept();
        return;
    }

    if (separador) {
        const int existente = t.indexOf(dp);
        // A second separator is never inserted; the key moves the caret behind the existing one.
        if (existente >= 0 && !todoSelecionado()) {
            setCursorPosition(existente + 1);
            e->accept();
            return;
        }
        // Cuts the tail so that no more than m_decimals digits follow the new separator. With two
        // decimals and the caret after the 1 in "12345", the text becomes "123" and then "1,23".
        if (!hasSelectedText() && cursor + m_decimals < t.size()) {
            setText(t.left(cursor + m_decimals));
            setCursorPosition(cursor);
        }
        insert(QString(dp));
        e->accept();
        return;
    }

    if (controle) {
        QLineEdit::keyPressEvent(e);
        return;
    }

    // Behind a complete decimal part the box overwrites instead of growing.
    const int posSep = t.indexOf(dp);
    if (posSep >= 0 && cursor > posSep && t.size() - posSep - 1 >= m_decimals && !hasSelectedText()) {
        if (cursor < t.size()) {
            // Backspace is a deletion, not a typed digit: it never needs room, so it removes only
            // the character before the caret.
            if (!retrocesso) {
                // Dropping the last digit makes room for the new one. With two decimals, typing 7
                // right behind the comma of "1,50" gives "1,75". At the end of the text there is
                // nothing to drop, so the key is refused below.
                setText(t.left(t.size() - 1));
                setCursorPosition(cursor);
            }
        } else if (!retrocesso) {
            QApplication::beep();
            e->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

void TNumEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    setText(formatar(Value(), false));
    selectAll();
    // The mouse press that brought the focus arrives afterwards and would clear the selection. The
    // flag lets mousePressEvent() select again once, and later clicks place the caret as usual.
    m_selecionarNoClique = e->reason() == Qt::MouseFocusReason;
}

void TNumEdit::mousePressEvent(QMouseEvent* e) {
    QLineEdit::mousePressEvent(e);
    if (m_selecionarNoClique) {
        m_selecionarNoClique = false;
        selectAll();
    }
}

void TNumEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // Switching to another window or opening a menu does not leave the box.
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
    if (DentroDaFaixa()) {
        update();
        return;
    }
    qCDebug(lcNumEdit) << "value out of range" << Value();
    // A handler replaces the beep, but the focus comes back to the box in both cases.
    if (OnOutOfRange)
        OnOutOfRange(this);
    else
        QApplication::beep();
    selectAll();
    // The focus is taken back once the change that moved it away has finished.
    QTimer::singleShot(0, this, [this] {
        setFocus(Qt::OtherFocusReason);
        selectAll();
    });
}

void TNumEdit::paintEvent(QPaintEvent* e) {
    // With the focus, QLineEdit paints its own text, caret and selection. Without it, the frame
    // and TextoExibicao() are drawn here, so grouping separators appear on screen but never enter
    // text().
    if (hasFocus()) {
        QLineEdit::paintEvent(e);
        return;
    }
    QPainter p(this);
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &p, this);
    QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &opt, this);
    const QMargins m = textMargins();
    r = r.marginsRemoved(m).adjusted(2, 0, -2, 0);
    p.setFont(font());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    Qt::Alignment a = Qt::AlignVCenter;
    if (m_alignment & Qt::AlignHCenter) {
        a |= Qt::AlignHCenter;
        r = rect();
    } else if (m_alignment & Qt::AlignRight) {
        a |= Qt::AlignRight;
        r.adjust(0, 0, -1, 0);
    } else {
        a |= Qt::AlignLeft;
    }
    p.drawText(r, int(a), TextoExibicao());
}
