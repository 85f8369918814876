/*
 * Lays out a picture page and renders it either onto any painter or into an in-memory A4 PDF,
 * which is then saved to a file. PaintPicturePage stacks the heading, the picture and two text
 * blocks from top to bottom. It measures the text before drawing the picture so the picture gets
 * the height that is left. PicturePagePdf runs it on a PDF writer over a byte buffer, and
 * WritePicturePagePdf turns empty bytes into a failure before handing them to the atomic file
 * writer.
 */
#include "pictures/printpage.h"

#include "engine/safefile.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>

namespace qm {

void PaintPicturePage(QPainter& painter, const QRect& page, const PicturePage& content)
{
    // Paired with the restore at the end, so the caller's font, pen and render hints come back
    // unchanged.
    painter.save();
    // Type sizes in points at the device's resolution, so a printer and a PDF agree.
    const double dpi = painter.device() ? painter.device()->logicalDpiY() : 96.0;
    auto fontOf = [dpi](double points, bool bold) {
        QFont f;
        // At 300 dpi, 9 points gives int(9 * 300 / 72 + 0.5) = 38 pixels; the floor of 6 keeps
        // type readable on low-resolution devices.
        f.setPixelSize(std::max(6, int(points * dpi / 72.0 + 0.5)));
        f.setBold(bold);
        return f;
    };
    const QFont heading = fontOf(14.0, true);
    const QFont body = fontOf(9.0, false);
    painter.setPen(Qt::black);
    int y = page.top();
    painter.setFont(heading);
    const QRect titleBox =
        painter.boundingRect(QRect(page.left(), y, page.width(), page.height()), Qt::TextWordWrap, content.title);
    painter.drawText(titleBox, Qt::TextWordWrap, content.title);
    y = titleBox.bottom() + int(0.1 * dpi);

    // The text under the picture, measured first so the picture takes the rest.
    painter.setFont(body);
    const QString figures = content.figures.join(QLatin1Char('\n'));
    const QString telescope = content.telescope.join(QStringLiteral("; "));
    // Measured at y 0 because only the heights are used, to reserve space below the picture.
    const QRect figuresBox = figures.isEmpty() ? QRect() : painter.boundingRect(
        QRect(page.left(), 0, page.width(), page.height()), Qt::TextWordWrap, figures);
    const QRect scopeBox = painter.boundingRect(QRect(page.left(), 0, page.width(), page.height()),
                                                Qt::TextWordWrap, telescope);
    const int gap = int(0.1 * dpi);
    const int textHeight = figuresBox.height() + scopeBox.height() + 3 * gap;
    if (!content.picture.isNull()) {
        // At least 1, so the scale stays positive when the text alone fills the page.
        const QSize room(page.width(), std::max(1, page.bottom() - y - textHeight));
        // At most twice the picture's pixels across a printed inch's worth of
        // screen pixels: a small star stays sharp, a large one fits.
        const double natural = dpi / 96.0 * 2.0;
        // At 300 dpi the natural limit is 300 / 96 * 2 = 6.25, so a 200-pixel-wide picture is at
        // most 1250 device pixels wide unless the page width or the height left is smaller.
        const double scale = std::min({natural, double(room.width()) / content.picture.width(),
                                       double(room.height()) / content.picture.height()});
        const QSize shown(std::max(1, int(content.picture.width() * scale)),
                          std::max(1, int(content.picture.height() * scale)));
        const QRect target(page.left() + (page.width() - shown.width()) / 2, y, shown.width(), shown.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);   // the pixels as they are
        painter.drawImage(target, content.picture);
        y = target.bottom() + gap;
    }
    if (!figures.isEmpty()) {
        painter.drawText(QRect(page.left(), y, page.width(), figuresBox.height()), Qt::TextWordWrap, figures);
        y += figuresBox.height() + gap;
    }
    painter.drawText(QRect(page.left(), y, page.width(), scopeBox.height()), Qt::TextWordWrap, telescope);
    painter.restore();
}

QByteArray PicturePagePdf(const PicturePage& content)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                         QPageLayout::Millimeter));
        writer.setResolution(300);
        writer.setTitle(content.title);
        writer.setCreator(QStringLiteral("Quillmere"));
        QPainter painter;
        // Empty bytes are the failure signal that WritePicturePagePdf checks for.
        if (!painter.begin(&writer))
            return {};
        // The painter's origin is the printable area's corner.
        PaintPicturePage(painter, QRect(QPoint(0, 0), writer.pageLayout().paintRectPixels(writer.resolution()).size()),
                         content);
        painter.end();
    }
    return bytes;
}

Status WritePicturePagePdf(const PicturePage& content, const std::string& path)
{
    const QByteArray pdf = PicturePagePdf(content);
    if (pdf.isEmpty())
        return Status::failure(path + ": not written: the page could not be drawn.");
    // The size is passed explicitly so that zero bytes inside the PDF are kept in the string.
    return WriteFilesAtomically({{path, std::string(pdf.constData(), std::size_t(pdf.size()))}});
}

} // namespace qm
