#pragma once
// Filling a template layout (printer command text such as ZPL with "<<NAME>>" placeholders) from
// one row of its data query, the values kept from changing what the printer is told to do.
#include <QList>
#include <QString>
#include <QStringList>

// Fills a template from one row, in one pass over the template: "<<NAME>>" becomes the value of
// the column of that name and "<<UNICODE NAME>>" the value decoded from hexadecimal UTF-16, the
// name matched in any case (the first such column); other "<<...>>" stay. A value is never
// searched for placeholders. The values are then made safe for the printer (ProtegerValoresZpl).
QString PreencherModelo(const QString& modelo, const QStringList& colunas, const QStringList& valores);

// One piece of a label text: the layout's own text, or a value that came from data (the line,
// the operator, the database).
struct TPedacoEtiqueta {
    QString texto;
    bool valor = false;
};

// The texts of the pieces, in order, with every value made unable to end the label or start a
// printer command, while it prints as it reads. The layout's text is read as ZPL: a value in a
// field's data (after ^FD or ^FV) that holds a command prefix ("^" or "~") is written as hex
// escapes, the field being given ^FH (so "_" in the field's other text and values is escaped too);
// in a field that has ^FH of its own only the prefixes are escaped, with that field's escape
// character. A value among a command's parameters loses its prefixes. Before the layout's first
// command the text is no ZPL and stays as it is, as does every value with no prefix in it.
QStringList ProtegerValoresZpl(const QList<TPedacoEtiqueta>& pedacos);
