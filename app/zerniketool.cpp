/*
 * Edits the model's Zernike set and its measured .wft wavefront from two groups of widgets. Each
 * Zernike edit copies the current set, changes the copy, hands it to the model with setZernike,
 * and then emits sourcesChanged; fillTable reads the set back through state_ to redraw the table
 * and totals. The filling_ flag marks widget changes made by the code itself, so that the order
 * box handler, takeTable and reloadWft do not write them back. A .wft file becomes a
 * MeasuredWavefront built with the current conic and null choice, and its path is kept so that a
 * new conic or null choice can read the file again.
 */
#include "app/zerniketool.h"
#include "engine/ranges.h"
#include "engine/numbers.h"
#include "widgets/filefolders.h"

#include "app/controls.h"
#include "engine/format.h"
#include "engine/opdfiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace qm {

namespace {

// The item order of OrderBox: the constructor fills the combo from this array, the order handler
// maps a combo index to an order through it, and fillTable maps an order back to an index, so the
// three must keep the same order.
constexpr ZernikeOrder kOrders[] = {ZernikeOrder::Wyant, ZernikeOrder::Fringe, ZernikeOrder::Noll, ZernikeOrder::Ansi};

// Rows the table shows: every term of the interferometry orders, the first
// 66 (radial degree up to 10) of the others, more when the set has more.
int rowsFor(const ZernikeSet& set)
{
    // Example: a Noll set with 10 coefficients shows 66 rows, padded with zeros, and one with 80
    // coefficients shows 80; a Wyant or Fringe set shows ZernikeTermCount rows unless it holds
    // more coefficients.
    const int shown = set.order == ZernikeOrder::Noll || set.order == ZernikeOrder::Ansi ? 66
                                                                                        : ZernikeTermCount(set.order);
    return std::max(shown, int(set.coefficients.size()));
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, const QString& hint)
{
    // Each button gets an object name as well as its text and hint, like the other widgets here.
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    SetHint(b, hint);
    return b;
}

} // namespace

ZernikeTool::ZernikeTool(TelescopeModel& model, std::function<void(const QString&)> problem, QWidget* parent)
    : QWidget(parent), model_(model), state_(model.state()), problem_(std::move(problem))
{
    setObjectName(QStringLiteral("ZernikeTool"));
    setWindowTitle(QStringLiteral("Zernike and Wavefront Files"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    // Both groups are built before fillTable, because fillTable writes into Terms, OrderBox and
    // TotalsLabel.
    buildZernikeGroup(column);
    buildWftGroup(column);
    fillTable();
}

void ZernikeTool::buildZernikeGroup(QVBoxLayout* column)
{
    auto* group = new QGroupBox(QStringLiteral("Zernike coefficients"), this);
    auto* v = new QVBoxLayout(group);
    auto* row = new QHBoxLayout;
    OrderBox = new QComboBox(group);
    OrderBox->setObjectName(QStringLiteral("OrderBox"));
    for (ZernikeOrder o : kOrders)
        OrderBox->addItem(QString::fromLatin1(ZernikeOrderName(o).data(), qsizetype(ZernikeOrderName(o).size())));
    SetHint(OrderBox, QStringLiteral("wyant: 0-based, 49 terms, peak-normalised (amateur interferometry); "
                                     "fringe: 1-based, 37 terms; noll and ansi: RMS-normalised"));
    WavelengthSpin = RealBox("ZernikeWavelength", 100, 20000, 10, 550, 1,
                             QStringLiteral("The wavelength (nm) the coefficients are waves at"));
    row->addWidget(new QLabel(QStringLiteral("Order"), group));
    row->addWidget(OrderBox);
    row->addWidget(new QLabel(QStringLiteral("Wavelength (nm)"), group));
    row->addWidget(WavelengthSpin);
    v->addLayout(row);
    auto* frame = new QLabel(QStringLiteral("Angles as published: from the wavefront map's right, counter-clockwise "
                                            "(the mirror seen from its focus). A positive spherical term (wyant Z8, "
                                            "noll Z11) is under-correction."),
                             group);
    frame->setObjectName(QStringLiteral("ZernikeFrameNote"));
    frame->setWordWrap(true);
    v->addWidget(frame);

    Terms = new QTableWidget(0, 3, group);
    Terms->setObjectName(QStringLiteral("ZernikeTerms"));
    Terms->setHorizontalHeaderLabels({QStringLiteral("Term"), QStringLiteral("Coefficient (waves)"),
                                      QStringLiteral("RMS (waves)")});
    Terms->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    Terms->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    Terms->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    Terms->verticalHeader()->hide();
    Terms->setMinimumHeight(220);
    v->addWidget(Terms, 1);
    TotalsLabel = new QLabel(group);
    TotalsLabel->setObjectName(QStringLiteral("ZernikeTotals"));
    TotalsLabel->setToolTip(QStringLiteral("The set's wavefront over the whole aperture, piston removed, in waves at "
                                           "the set's wavelength"));
    v->addWidget(TotalsLabel);

    auto* switches = new QHBoxLayout;
    UseBox = new QCheckBox(QStringLiteral("use"), group);
    UseBox->setObjectName(QStringLiteral("UseZernikeBox"));
    SetHint(UseBox, QStringLiteral("Add the set to every picture's wavefront, at every wavelength"));
    ReplaceBox = new QCheckBox(QStringLiteral("replace the panel's errors"), group);
    ReplaceBox->setObjectName(QStringLiteral("ReplaceTermsBox"));
    SetHint(ReplaceBox, QStringLiteral("Leave out the panel's coma, astigmatism, spherical, pinch and tube terms; "
                                       "focus, colour, seeing and misalignment stay"));
    switches->addWidget(UseBox);
    switches->addWidget(ReplaceBox);
    v->addLayout(switches);
    auto* buttons = new QHBoxLayout;
    auto* load = button(group, "LoadZernikeButton", QStringLiteral("Load..."),
                        QStringLiteral("Read a list: one coefficient a line, or term,coefficient lines"));
    auto* save = button(group, "SaveZernikeButton", QStringLiteral("Save..."), QStringLiteral("Write the set as CSV"));
    auto* clearButton = button(group, "ClearZernikeButton", QStringLiteral("Clear"), QStringLiteral("All coefficients 0"));
    for (QPushButton* b : {load, save, clearButton})
        buttons->addWidget(b);
    v->addLayout(buttons);
    column->addWidget(group, 1);

    connectZernikeGroup(load, save, clearButton);
}

void ZernikeTool::connectZernikeGroup(QPushButton* load, QPushButton* save, QPushButton* clearButton)
{
    connect(OrderBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        // fillTable calls setCurrentIndex, which raises this signal, so filling_ stops the set
        // being written while it is only being shown; an index of -1 means no item is chosen. A
        // new order keeps the coefficients and only changes which terms they are, so the table is
        // rebuilt for the new names and row count.
        if (filling_ || i < 0)
            return;
        editSet([&](ZernikeSet& set) { set.order = kOrders[i]; });
        fillTable();
        emit sourcesChanged();
    });
    connect(WavelengthSpin, &QDoubleSpinBox::valueChanged, this, [this](double nm) {
        editSet([&](ZernikeSet& set) { set.wavelength = nm; });
        emit sourcesChanged();
    });
    connect(UseBox, &QCheckBox::toggled, this, [this](bool on) {
        editSet([&](ZernikeSet& set) { set.use = on; });
        emit sourcesChanged();
    });
    connect(ReplaceBox, &QCheckBox::toggled, this, [this](bool on) {
        editSet([&](ZernikeSet& set) { set.replacesTerms = on; });
        emit sourcesChanged();
    });
    // Every setItem in fillTable also raises cellChanged, and takeTable returns early while
    // filling_ is set; one typed cell re-reads the whole coefficient column.
    connect(Terms, &QTableWidget::cellChanged, this, [this] { takeTable(); });
    connect(load, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Load Zernike coefficients"),
                                                       DialogFolder(QStringLiteral("zernike")),
                                                       QStringLiteral("Zernike lists (*.txt *.csv *.zer);;All files (*)"));
        RememberDialogFile(QStringLiteral("zernike"), f);
        if (!f.isEmpty())
            loadZernikeFile(f);
    });
    connect(save, &QPushButton::clicked, this, [this] {
        const QString filter = QStringLiteral("Zernike lists (*.csv)");
        const QString f = WithFilterExtension(
            QFileDialog::getSaveFileName(this, QStringLiteral("Save Zernike coefficients"),
                                         DialogFolder(QStringLiteral("zernike")), filter),
            filter);
        RememberDialogFile(QStringLiteral("zernike"), f);
        if (!f.isEmpty())
            saveZernikeFile(f);
    });
    connect(clearButton, &QPushButton::clicked, this, &ZernikeTool::clear);
}

void ZernikeTool::buildWftGroup(QVBoxLayout* column)
{
    auto* group = new QGroupBox(QStringLiteral("Interferometry wavefront file (.wft)"), this);
    auto* v = new QVBoxLayout(group);
    WftName = new QLabel(QStringLiteral("none loaded"), group);
    WftName->setObjectName(QStringLiteral("WftName"));
    v->addWidget(WftName);
    auto* row = new QHBoxLayout;
    auto* load = button(group, "LoadWftButton", QStringLiteral("Load..."),
                        QStringLiteral("Read a .wft file, usually a mirror measured at its centre of curvature"));
    // The spin box's limits, start value and decimals all come from kConicRange.
    ConicSpin = RealBox("ConicSpin", kConicRange.lo, kConicRange.hi, 0.1, kConicRange.start, kConicRange.decimals,
                        QStringLiteral("The mirror's conic for the centre-of-curvature null (-1: a paraboloid)"));
    NullBox = new QCheckBox(QStringLiteral("subtract the null"), group);
    NullBox->setObjectName(QStringLiteral("NullBox"));
    // Ticked at start, matching the default applyNull in Choices.
    NullBox->setChecked(true);
    SetHint(NullBox, QStringLiteral("Subtract the spherical aberration a perfect conic shows at its centre of "
                                    "curvature (not done when the file says \"Do Not use null\")"));
    UseWftBox = new QCheckBox(QStringLiteral("use"), group);
    UseWftBox->setObjectName(QStringLiteral("UseWftBox"));
    SetHint(UseWftBox, QStringLiteral("Add the file's wavefront to every picture"));
    row->addWidget(load);
    row->addWidget(new QLabel(QStringLiteral("Conic"), group));
    row->addWidget(ConicSpin);
    row->addWidget(NullBox);
    row->addWidget(UseWftBox);
    v->addLayout(row);
    column->addWidget(group);

    connect(load, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Load a wavefront file"),
                                                       DialogFolder(QStringLiteral("wft")),
                                                       QStringLiteral("Wavefront files (*.wft);;All files (*)"));
        RememberDialogFile(QStringLiteral("wft"), f);
        if (!f.isEmpty())
            loadWftFile(f);
    });
    // The conic and null choice are built into the MeasuredWavefront, so changing either one goes
    // through reloadWft and reads the file again.
    connect(ConicSpin, &QDoubleSpinBox::valueChanged, this, [this] { reloadWft(); });
    connect(NullBox, &QCheckBox::toggled, this, [this] { reloadWft(); });
    connect(UseWftBox, &QCheckBox::toggled, this, [this](bool on) {
        // Only switches whether the model uses the loaded wavefront; the file is not read again.
        model_.useWavefrontFile(on);
        emit sourcesChanged();
    });
}

void ZernikeTool::editSet(const std::function<void(ZernikeSet&)>& change)
{
    // The change is made on a copy, so the model receives the whole changed set in one setZernike
    // call.
    ZernikeSet set = state_.Zernike;
    change(set);
    model_.setZernike(set);
}

void ZernikeTool::fillTable()
{
    // While this is set, the cellChanged and currentIndexChanged signals raised below are ignored,
    // so redrawing never writes back into the model.
    filling_ = true;
    const ZernikeSet& set = state_.Zernike;
    const int first = ZernikeFirstIndex(set.order), rows = rowsFor(set);
    const bool rms = ZernikeRmsNormalised(set.order);
    Terms->setRowCount(rows);
    for (int i = 0; i < rows; ++i) {
        // Row i shows term first + i, and rows past the stored coefficients show 0.
        const double c = std::size_t(i) < set.coefficients.size() ? set.coefficients[std::size_t(i)] : 0.0;
        auto* name = new QTableWidgetItem(QString::fromStdString(ZernikeTermName(set.order, first + i)));
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        Terms->setItem(i, 0, name);
        Terms->setItem(i, 1, new QTableWidgetItem(QString::fromStdString(FormatDouble(c))));
        const auto t = ZernikeTermOf(set.order, first + i);
        // For RMS-normalised orders the coefficient is already an RMS value; for the others it is
        // scaled by the term's RMS. For example, 0.2 waves on a term whose ZernikeRms is 0.45
        // shows 0.0900. A row with no term for its index shows 0.
        const double contribution = t ? std::fabs(c) * (rms ? 1.0 : ZernikeRms(*t)) : 0.0;
        auto* r = new QTableWidgetItem(QString::number(contribution, 'f', 4));
        r->setFlags(r->flags() & ~Qt::ItemIsEditable);
        Terms->setItem(i, 2, r);
    }
    OrderBox->setCurrentIndex(int(std::find(std::begin(kOrders), std::end(kOrders), set.order) - std::begin(kOrders)));
    const ZernikeSetFigures f = FiguresOfZernikeSet(set);
    TotalsLabel->setText(QStringLiteral("Total: %1 waves RMS, %2 waves P-V, Strehl %3 (at %4 nm)")
                             .arg(f.rms, 0, 'f', 3)
                             .arg(f.pv, 0, 'f', 3)
                             .arg(f.strehl, 0, 'f', 2)
                             .arg(set.wavelength, 0, 'f', 0));
    filling_ = false;
}

// Typed coefficients: "." or "," decimals; a cell that is no number goes back
// to its value.
void ZernikeTool::takeTable()
{
    if (filling_)
        return;
    ZernikeSet set = state_.Zernike;
    // Gives every shown row a slot, padding with 0. A refused cell or a cell that is no number
    // leaves its slot as it was, which is its old coefficient or 0.
    set.coefficients.resize(std::size_t(Terms->rowCount()), 0.0);
    for (int i = 0; i < Terms->rowCount(); ++i) {
        const QTableWidgetItem* item = Terms->item(i, 1);
        // Turns a comma into a decimal point, so "0,25" reads as 0.25; an empty cell yields an
        // empty string.
        const QString text = item ? item->text().trimmed().replace(QLatin1Char(','), QLatin1Char('.')) : QString();
        const auto v = ParseNumber(text.toStdString());
        if (v && std::fabs(*v) <= kMaxZernikeWaves)
            set.coefficients[std::size_t(i)] = *v;
        else if (v && problem_)
            problem_(QStringLiteral("A Zernike coefficient runs from -%1 to %1 waves: %2 is refused.")
                         .arg(kMaxZernikeWaves)
                         .arg(text));
    }
    // Trailing zeros are dropped: [0.1, 0, 0] is stored as [0.1], and a table of all zeros is
    // stored as an empty set.
    while (!set.coefficients.empty() && set.coefficients.back() == 0.0)
        set.coefficients.pop_back();
    model_.setZernike(set);
    // Rewrites every cell from the stored set, so a refused or unreadable cell shows its kept
    // value again.
    fillTable();
    emit sourcesChanged();
}

bool ZernikeTool::loadZernikeFile(const QString& path)
{
    // The current set is passed in so its order and wavelength serve as defaults for a file that
    // names neither; the model is only changed once the read succeeds.
    ZernikeSet set = state_.Zernike;
    const Status st = ReadZernikeFile(path.toStdString(), state_.Zernike.order, state_.Zernike.wavelength, set);
    if (!st) {
        if (problem_)
            problem_(QString::fromStdString(st.message));
        return false;
    }
    model_.setZernike(set);
    filling_ = true;
    // The spin box is moved to the wavelength the file gave, so it matches the set just stored.
    WavelengthSpin->setValue(set.wavelength);
    filling_ = false;
    fillTable();
    emit sourcesChanged();
    return true;
}

bool ZernikeTool::saveZernikeFile(const QString& path)
{
    const Status st = WriteZernikeFile(path.toStdString(), state_.Zernike);
    if (!st && problem_)
        problem_(QString::fromStdString(st.message));
    return bool(st);
}

bool ZernikeTool::loadWftFile(const QString& path)
{
    WftFile file;
    const Status st = ReadWftFile(path.toStdString(), file);
    if (!st) {
        if (problem_)
            problem_(QString::fromStdString(st.message));
        return false;
    }
    // The wavefront is built with the conic and null choice shown now; reloadWft rebuilds it
    // whenever either of them changes.
    auto measured = std::make_shared<MeasuredWavefront>(file, ConicSpin->value(), NullBox->isChecked());
    measured->setName(path.toStdString());
    const double null = measured->nullCoefficient();
    model_.setWavefrontFile(std::move(measured));
    wftPath_ = path;
    // The null is rounded to four decimals for the label: 0.123456 becomes round(1234.56) / 1e4 =
    // 0.1235.
    WftName->setText(QFileInfo(path).fileName() + QStringLiteral(" (null ") +
                     QString::fromStdString(FormatDouble(std::round(null * 1e4) / 1e4)) +
                     QStringLiteral(" waves of Z8)"));
    // A newly loaded file is put into use. If the box was not ticked, its toggled handler turns
    // the file on in the model before the signal below.
    UseWftBox->setChecked(true);
    emit sourcesChanged();
    return true;
}

// A new conic or null choice reads the file again.
void ZernikeTool::reloadWft()
{
    // Does nothing with no file loaded, and nothing while setChoices sets the conic and null box,
    // so the file being replaced is not read again.
    if (!wftPath_.isEmpty() && !filling_)
        loadWftFile(wftPath_);
}

void ZernikeTool::clear()
{
    // Only the coefficients are emptied; the order, wavelength and the two switches stay.
    editSet([](ZernikeSet& set) { set.coefficients.clear(); });
    fillTable();
    emit sourcesChanged();
}

ZernikeTool::Choices ZernikeTool::choices() const
{
    Choices c;
    // The set comes from the model's state and the .wft choices from the widgets, so a file path
    // is included only once a load has succeeded.
    c.zernike = state_.Zernike;
    c.wftFile = wftPath_;
    c.conic = ConicSpin->value();
    c.applyNull = NullBox->isChecked();
    c.useWft = UseWftBox->isChecked();
    return c;
}

void ZernikeTool::setChoices(const Choices& c)
{
    // The conic and null box are set with filling_ on, so reloadWft does not re-read the old file
    // with the new values. Changing the order happens through setZernike and fillTable, not
    // through the order handler.
    filling_ = true;
    model_.setZernike(c.zernike);
    WavelengthSpin->setValue(c.zernike.wavelength);
    UseBox->setChecked(c.zernike.use);
    ReplaceBox->setChecked(c.zernike.replacesTerms);
    ConicSpin->setValue(c.conic);
    NullBox->setChecked(c.applyNull);
    filling_ = false;
    fillTable();
    // The old wavefront is dropped before the new file is read, so a failed load leaves no file,
    // "none loaded" and the box unticked.
    model_.setWavefrontFile(nullptr);
    wftPath_.clear();
    WftName->setText(QStringLiteral("none loaded"));
    UseWftBox->setChecked(false);
    // loadWftFile ticks the box itself, so the stored use choice is applied only after a
    // successful load.
    if (!c.wftFile.isEmpty() && loadWftFile(c.wftFile))
        UseWftBox->setChecked(c.useWft);
    emit sourcesChanged();
}

} // namespace qm
