#pragma once

#include "views/common/TextStyle.h"

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

// An icon before a wrapping text, both in one colour (none: the text's own): the warnings, notes and
// headings of the publishing and lock sheets.
struct IconTextRow {
    QWidget *row = nullptr;
    QLabel *text = nullptr;
};

IconTextRow makeIconTextRow(const QString &symbol, const QString &text, TextStyle::Font font, const QColor &color,
                            bool secondary, QWidget *parent);
