#pragma once
// Tool-bar glyphs, drawn by the program itself.

#include <QIcon>
#include <QString>

class QPainter;

namespace qm {

// A 24 x 24 glyph for the named command: "slice", "wave", "opd", "mtf", "psf",
// "monitor", "update", "save", "rgbl", "table". (The picture kinds draw their own.)
QIcon Glyph(const QString& name);
// The glyph a function draws on a 24 x 24 square (null: the table's).
QIcon Glyph(void (*draw)(QPainter&));

} // namespace qm
