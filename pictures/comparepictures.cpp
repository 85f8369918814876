#include "pictures/comparepictures.h"

#include "pictures/picturerequest.h"
#include "pictures/pictures.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace qm {

namespace {

constexpr ParamIndex kAberrations[] = {prmComa, prmAstig, prmLSA,          prmHSA,         prmPinch,
                                    prmTube, prmChromaLateral, prmChromaShift, prmTurbulence};

// The side's inputs: the program's inputs, the side's telescope, and for
// perfect optics every source of wavefront error off; on a common brightness
// scale when one is given (above 0).
SimInputs sideInputs(const SimInputs& from, CompareKind kind, const CompareSide& side, float commonPeak = 0.0f)
{
    SimInputs value = from;
    value.Params = side.params;
    if (kind == CompareKind::Star)
        value.Params[prmFocus] = {side.focus, true};
    if (side.perfect) {
        for (ParamIndex p : kAberrations)
            value.Params[p] = {0.0, false};   // a value not 0 switches its term back on
        value.Zernike.use = false;
        value.UseWft = false;
        value.panel.UseMeasuredOpd = false;
        value.panel.XShift = value.panel.YShift = 0.0;
    }
    value.UseFixedPsfMax = commonPeak > 0.0f;
    value.FixedPsfMax = commonPeak > 0.0f ? commonPeak : from.FixedPsfMax;
    return value;
}

PictureInputs inputsFor(CompareKind kind, int size, const CompareSide& side)
{
    PictureInputs in;
    in.kind = kind == CompareKind::Star ? PictureKind::Star : PictureKind::Intra;
    in.size = size;
    in.defocus = side.focus;
    return in;
}

QString captionOf(CompareKind kind, const CompareSide& side, const PictureResult& r)
{
    QString c = side.name.isEmpty() ? QStringLiteral("Telescope") : side.name;
    if (side.perfect)
        c += QStringLiteral(", perfect optics");
    if (kind == CompareKind::Star) {
        c += QStringLiteral(", focus %1 waves").arg(side.focus, 0, 'f', 2);
        if (r.star.present)
            c += QStringLiteral(", Strehl %1")
                     .arg(StrehlRatio(r.star.peak, r.star.sampleCount), 0, 'f', 2);
    } else {
        c += QStringLiteral(", intra and extra %1 waves").arg(side.focus, 0, 'f', 2);
    }
    return c;
}

} // namespace

ComparedPictures ComparePictures(const SimState& from, SimState& scratch, CompareKind kind, int size,
                                 const std::array<CompareSide, 2>& sides)
{
    ComparedPictures out;
    size = std::clamp(size, 64, 512);
    // First each side on its own scale, its brightest light white; the
    // brighter star is then final, and the other is made again against its
    // light (the engine maps by the larger of its own and the reference).
    for (int i = 0; i < 2; ++i) {
        scratch.copyInputsFrom(sideInputs(from, kind, sides[std::size_t(i)]));
        const PictureResult r = ComputePicture(scratch, inputsFor(kind, size, sides[std::size_t(i)]));
        if (!r.status && out.status)
            out.status = r.status;
        out.pictures[std::size_t(i)] = r.display;
        out.peaks[std::size_t(i)] = scratch.PsfMax;
        out.captions[std::size_t(i)] = captionOf(kind, sides[std::size_t(i)], r);
    }
    const double common = std::max(out.peaks[0], out.peaks[1]);
    for (int i = 0; i < 2; ++i) {
        // A pair's halves were each mapped by the +defocus half's light (or
        // their own when brighter): made again, both on the common scale.
        if (kind == CompareKind::Star && !(out.peaks[std::size_t(i)] < common))
            continue;
        scratch.copyInputsFrom(sideInputs(from, kind, sides[std::size_t(i)], float(common)));
        const PictureResult r = ComputePicture(scratch, inputsFor(kind, size, sides[std::size_t(i)]));
        out.pictures[std::size_t(i)] = r.display;
    }
    return out;
}

QImage CompareSheet(const ComparedPictures& compared)
{
    const QImage& a = compared.pictures[0];
    const QImage& b = compared.pictures[1];
    if (a.isNull() || b.isNull())
        return {};
    constexpr int gap = 8;
    QFont font;
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    const int width = a.width() + gap + b.width();
    // Captions wrap within their picture's width.
    auto textHeight = [&](const QString& text, int w) {
        return metrics.boundingRect(QRect(0, 0, w, 1000), Qt::TextWordWrap, text).height();
    };
    const int captionHeight = std::max(textHeight(compared.captions[0], a.width()),
                                       textHeight(compared.captions[1], b.width())) + 6;
    QImage sheet(width, std::max(a.height(), b.height()) + captionHeight, QImage::Format_RGB32);
    sheet.fill(Qt::black);
    QPainter p(&sheet);
    p.drawImage(0, 0, a);
    p.drawImage(a.width() + gap, 0, b);
    p.setFont(font);
    p.setPen(Qt::white);
    const int top = std::max(a.height(), b.height()) + 3;
    p.drawText(QRect(0, top, a.width(), captionHeight), Qt::TextWordWrap | Qt::AlignHCenter, compared.captions[0]);
    p.drawText(QRect(a.width() + gap, top, b.width(), captionHeight), Qt::TextWordWrap | Qt::AlignHCenter,
               compared.captions[1]);
    return sheet;
}

} // namespace qm
