/*
 * A window with one LegendPlot showing the radial PSF and encircled-energy curves. Both axes start
 * at 0..1 with six ticks. fill replaces both curves from a PsfProfile, puts the Strehl ratio in
 * the PSF legend, and may rescale the radius axis.
 */
#include "analysis/psfwindow.h"

#include "engine/nint.h"

#include <QVBoxLayout>

namespace qm {

TPSFFORM::TPSFFORM(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TPSFFORM"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("PSFFORM"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    XYPlotPSF_ = new LegendPlot(this);
    XYPlotPSF_->setObjectName(QStringLiteral("XYPlotPSF"));
    layout->addWidget(XYPlotPSF_);
    const QPen grid(Qt::gray, 1, Qt::SolidLine);
    SetupAxis(XYPlotPSF_->xAxis, 1.0, 6, grid);
    SetupAxis(XYPlotPSF_->yAxis, 1.0, 6, grid);
    const QCPScatterStyle blueCircles(QCPScatterStyle::ssCircle, Qt::white, Qt::blue, 5);
    XYPlotPSF_->xAxis->setLabel(QStringLiteral("radius (arc-seconds)"));
    XYPlotPSF_->yAxis->setLabel(QStringLiteral("PSF (centre: Strehl); EE"));
    PSFLine_ = XYPlotPSF_->addSeries(QStringLiteral("PSF"), Qt::red, blueCircles);
    EERLine_ = XYPlotPSF_->addSeries(QStringLiteral("EE"), QColor(0, 160, 0), blueCircles);
    // Replaces the name just given by addSeries, so the legend shows the longer text.
    EERLine_->setName(QStringLiteral("EE (encircled energy)"));
}

void TPSFFORM::fill(const PsfProfile& profile, const QString& scopeName, int n, double resolution)
{
    const QString caption = QStringLiteral("PSF ") + scopeName;
    setWindowTitle(caption);
    emit captionChanged(caption);
    PSFLine_->setName(QStringLiteral("PSF, Strehl ") + QString::number(profile.strehl, 'f', 2));
    // Without a positive resolution, the x range stays as it was. Otherwise it is (n / 8) /
    // resolution, with integer n / 8: n = 256 at 4 pixels per arc-second gives 8 arc-seconds.
    if (resolution > 0.0)
        SetAxisMaximum(XYPlotPSF_->xAxis, (n / 8) / resolution, 6);
    QVector<double> r, psf, ee;
    // The profile's radiusArcsec and encircled arrays are read at every index of psf.
    for (std::size_t i = 0; i < profile.psf.size(); ++i) {
        r << profile.radiusArcsec[i];
        psf << profile.psf[i];
        ee << profile.encircled[i];
    }
    PSFLine_->setData(r, psf, true);
    EERLine_->setData(r, ee, true);
    XYPlotPSF_->replot(QCustomPlot::rpQueuedReplot);
}

} // namespace qm
