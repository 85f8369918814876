#pragma once
// A picture on a printed page: its caption as the heading, the picture as
// large as the page allows without enlarging it more than twice, and under it
// the figures and the telescope that made it. The same page goes to a printer
// or to a PDF file.
#include "engine/status.h"

#include <QImage>
#include <QString>
#include <QStringList>

class QPainter;

namespace qm {

struct PicturePage {
    QString title;        // the window's caption
    QImage picture;       // as shown, words included
    QStringList figures;  // the information line: Strehl, notes
    QStringList telescope;   // "Aperture 100 mm", ... the wavelength, the program
};

// Paints the page into page (device pixels of painter's device).
void PaintPicturePage(QPainter& painter, const QRect& page, const PicturePage& content);

// The page as a one-page A4 PDF document (empty bytes on failure).
QByteArray PicturePagePdf(const PicturePage& content);

// Writes it through a temporary file renamed over path.
Status WritePicturePagePdf(const PicturePage& content, const std::string& path);

} // namespace qm
