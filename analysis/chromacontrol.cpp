/*
 * Builds the chromatic controls window: a checkable list of the 301 wavelengths from 400 to 700
 * nm, three grid spin boxes whose values WavelengthGrid turns into a set of checks, a Clear All
 * button, two coefficient boxes, and a plot of the photopic curve with red impulses at the
 * selected wavelengths above a colour strip. The list is where the selection is edited. copyChecks
 * writes every check into the model with selectWavelength, then rebuildSpectralLines redraws the
 * impulses from the state reference s_, so the model has to be updated before the redraw. Check
 * changes made by code set settingChecks_ so that itemChanged does not write back item by item,
 * and each bulk change ends with a single copyChecks.
 */
#include "analysis/chromacontrol.h"

#include "engine/nint.h"
#include "widgets/spinboxes.h"
#include "spectra/spectra.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcustomplot.h>

namespace qm {

namespace {

// Range limit for the coefficient boxes in both signs, large enough to act as no limit.
constexpr double kUnbounded = 1e9;

// Returns a bold caption label with no parent; the layout that receives it takes ownership.
QLabel* heading(const QString& text)
{
    auto* l = new QLabel(text);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// With keyboard tracking off, valueChanged fires on Enter, focus loss or the arrows, not on each
// typed digit. Otherwise typing 450 would run gridChanged on 4 and 45 first.
QSpinBox* gridBox(const char* name, int lo, int hi, int step, int value)
{
    auto* b = new IntSpinBox;
    b->setObjectName(QString::fromLatin1(name));
    b->setRange(lo, hi);
    b->setSingleStep(step);
    b->setValue(value);
    b->setKeyboardTracking(false);
    return b;
}

// Two decimals with 0.1 steps. The value comes from the state, so the box opens showing the
// model's current term.
QDoubleSpinBox* coefficientBox(const char* name, double value)
{
    auto* b = new RealSpinBox;
    b->setObjectName(QString::fromLatin1(name));
    b->setDecimals(2);
    b->setRange(-kUnbounded, kUnbounded);
    b->setSingleStep(0.1);
    b->setValue(value);
    b->setKeyboardTracking(false);
    return b;
}

// Draws one pixel column per nanometre at x = nm - 400 on a black background, so 550 nm is drawn
// at x 150.
QPixmap spectrumStrip()
{
    QPixmap pm(300, 16);
    pm.fill(Qt::black);
    QPainter p(&pm);
    for (int nm = 400; nm <= 700; ++nm) {
        const Rgb8 c = SpectrumColour(nm);
        p.setPen(QColor(c.r, c.g, c.b));
        p.drawLine(nm - 400, 0, nm - 400, 16);
    }
    return pm;
}

} // namespace

TChromaControls::TChromaControls(TelescopeModel& model, QWidget* parent)
    : QWidget(parent), model_(model), s_(model.state())
{
    setObjectName(QStringLiteral("TChromaControls"));
    // Closing the window deletes the widget.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Chromatic Controls"));
    resize(341, 299);

    ChromaticWaveList = new QListWidget;
    ChromaticWaveList->setObjectName(QStringLiteral("ChromaticWaveList"));
    ChromaStart = gridBox("ChromaStart", 400, 700, 10, 400);
    ChromaEnd = gridBox("ChromaEnd", 400, 700, 10, 700);
    // The defaults check the whole range every 25 nm. If WavelengthGrid returns no grid for a
    // setting, the checks are left as they are.
    ChromaSteps = gridBox("ChromaSteps", 0, 300, 1, 25);
    ChromaStart->setSuffix(QStringLiteral(" nm"));
    ChromaEnd->setSuffix(QStringLiteral(" nm"));
    RxSpeedButton1 = new QPushButton(QStringLiteral("Clear All"));
    RxSpeedButton1->setObjectName(QStringLiteral("RxSpeedButton1"));
    ChromaLateralSpin = coefficientBox("ChromaLateralSpin", s_.ChromaLateralValue);
    ChromaShiftSpin = coefficientBox("ChromaShiftSpin", s_.ChromaShiftValue);
    ChromaLateralSpin->setSuffix(QStringLiteral(" waves"));
    ChromaShiftSpin->setSuffix(QStringLiteral(" waves"));
    Label1 = new QLabel(QStringLiteral("Warning: longitudinal \naberration is not calibrated \n(EXPERIMENTAL)"));
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("color: red"));

    sp_XYPlot1 = new QCustomPlot;
    sp_XYPlot1->setObjectName(QStringLiteral("sp_XYPlot1"));
    sp_XYPlot1->setBackground(Qt::white);
    sp_XYPlot1->setMinimumHeight(120);
    // The y range is fixed at 0..1 with a tick every 1.0, so only 0 and 1 are labelled. ssNone
    // stops the ticker from changing that step.
    sp_XYPlot1->yAxis->setRange(0.0, 1.0);
    auto left = QSharedPointer<QCPAxisTickerFixed>::create();
    left->setTickStep(1.0);
    left->setScaleStrategy(QCPAxisTickerFixed::ssNone);
    sp_XYPlot1->yAxis->setTicker(left);
    sp_XYPlot1->xAxis->setRange(400.0, 700.0);
    auto bottom = QSharedPointer<QCPAxisTickerFixed>::create();
    bottom->setTickStep(50.0);   // 7 ticks over 400 .. 700
    bottom->setScaleStrategy(QCPAxisTickerFixed::ssNone);
    sp_XYPlot1->xAxis->setTicker(bottom);
    sp_XYPlot1->xAxis->setLabel(QStringLiteral("nm"));
    PhotopLine = sp_XYPlot1->addGraph();
    PhotopLine->setPen(QPen(Qt::black));
    // This graph is added after the photopic curve so that the red impulses are drawn over the
    // black line.
    SpectralLine = sp_XYPlot1->addGraph();
    SpectralLine->setPen(QPen(Qt::red));
    // The impulse style draws a vertical line from zero to each point, so each selected wavelength
    // becomes a bar reaching up to the photopic curve.
    SpectralLine->setLineStyle(QCPGraph::lsImpulse);
    SpectrumColour = new QLabel;
    SpectrumColour->setObjectName(QStringLiteral("SpectrumColour"));
    SpectrumColour->setFixedSize(300, 16);

    // The list spans rows 1 to 6 of column 0. The plot and the strip span columns 0 to 3 in rows 7
    // and 8 below everything else.
    auto* grid = new QGridLayout(this);
    grid->addWidget(heading(QStringLiteral("Select Wavelengths")), 0, 0, 1, 2);
    grid->addWidget(ChromaticWaveList, 1, 0, 6, 1);
    grid->addWidget(new QLabel(QStringLiteral("From")), 1, 1);
    grid->addWidget(ChromaStart, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("To")), 2, 1);
    grid->addWidget(ChromaEnd, 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("Stepsize (nm)")), 3, 1);
    grid->addWidget(ChromaSteps, 3, 2);
    grid->addWidget(RxSpeedButton1, 4, 1, 1, 2);
    grid->addWidget(heading(QStringLiteral("Chromatic Aberrations")), 0, 3, 1, 2);
    auto* lateral = new QLabel(QStringLiteral("Lateral "));
    lateral->setObjectName(QStringLiteral("SpheroChroma"));
    grid->addWidget(lateral, 1, 3);
    grid->addWidget(ChromaLateralSpin, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("Longitudinal")), 3, 3);
    grid->addWidget(ChromaShiftSpin, 4, 3);
    grid->addWidget(Label1, 5, 3, 2, 1);
    grid->addWidget(sp_XYPlot1, 7, 0, 1, 4);
    grid->addWidget(SpectrumColour, 8, 0, 1, 4, Qt::AlignHCenter);

    // Opening: the list, the photopic curve and the strip, the coefficients,
    // the checks from the state and the lines of the checked wavelengths.
    QVector<double> x, y;
    // Setting a check on an item already in the list emits itemChanged. Without this guard,
    // copyChecks would run while the list is still partial and would ask item(k) for rows that do
    // not exist yet.
    settingChecks_ = true;
    for (int nm = 400; nm <= 700; ++nm) {
        auto* item = new QListWidgetItem(QString::number(nm), ChromaticWaveList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The state is indexed from 400 nm, so 555 nm reads entry 155.
        item->setCheckState(s_.SelectedWavelengths[std::size_t(nm - 400)] ? Qt::Checked : Qt::Unchecked);
        x << nm;
        y << Photopic(nm);
    }
    settingChecks_ = false;
    // x rises by one each step, so the data is passed as already sorted.
    PhotopLine->setData(x, y, true);
    SpectrumColour->setPixmap(spectrumStrip());
    // Row 155 is 555 nm. This only moves the highlight; it checks nothing.
    ChromaticWaveList->setCurrentRow(555 - 400);
    rebuildSpectralLines();

    connect(ChromaticWaveList, &QListWidget::itemChanged, this, [this] {
        if (!settingChecks_)
            copyChecks();
    });
    connect(RxSpeedButton1, &QPushButton::clicked, this, &TChromaControls::RxSpeedButton1Click);
    for (QSpinBox* b : {ChromaStart, ChromaEnd, ChromaSteps})
        connect(b, &QSpinBox::valueChanged, this, &TChromaControls::gridChanged);
    // Each lambda fixes which chromatic term its box edits, so one handler serves both boxes.
    connect(ChromaLateralSpin, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { coefficientChanged(prmChromaLateral, v); });
    connect(ChromaShiftSpin, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { coefficientChanged(prmChromaShift, v); });
}

// The impulses are built from the model state, not from the list, so the plot shows what the model
// actually stored. A queued replot merges several calls into one repaint.
void TChromaControls::rebuildSpectralLines()
{
    QVector<double> x, y;
    for (int nm = 400; nm <= 700; ++nm)
        if (s_.SelectedWavelengths[std::size_t(nm - 400)]) {
            x << nm;
            y << Photopic(nm);
        }
    SpectralLine->setData(x, y, true);
    sp_XYPlot1->replot(QCustomPlot::rpQueuedReplot);
}

// Writes all 301 rows, k = 0..300 as 400 + k nm, to the model. This needs every row of the list to
// exist.
void TChromaControls::copyChecks()
{
    for (int k = 0; k <= 300; ++k)
        model_.selectWavelength(400 + k, ChromaticWaveList->item(k)->checkState() == Qt::Checked);
    rebuildSpectralLines();
}

void TChromaControls::RxSpeedButton1Click()
{
    // With the guard set, the 301 unchecks cost one model write pass and one replot instead of one
    // per item.
    settingChecks_ = true;
    for (int k = 0; k <= 300; ++k)
        ChromaticWaveList->item(k)->setCheckState(Qt::Unchecked);
    settingChecks_ = false;
    copyChecks();
}

// Entry k of the returned flags is 400 + k nm. If there is no result, neither the list nor the
// model changes.
void TChromaControls::gridChanged()
{
    const auto flags = WavelengthGrid(ChromaStart->value(), ChromaEnd->value(), ChromaSteps->value());
    if (!flags)
        return;
    settingChecks_ = true;
    for (int k = 0; k <= 300; ++k)
        ChromaticWaveList->item(k)->setCheckState((*flags)[std::size_t(k)] ? Qt::Checked : Qt::Unchecked);
    settingChecks_ = false;
    copyChecks();
}

void TChromaControls::coefficientChanged(int index, double value)
{
    model_.setChromaTerm(index, value);
}

} // namespace qm
