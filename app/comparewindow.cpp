/*
 * Builds the compare window: a picture kind and size on top, and for each of two sides a
 * telescope, a perfect-optics switch and a focus. compare gathers the sides from the controls and
 * from the list given to setTelescopes. It runs ComparePictures on the read-only inputs with a
 * privately owned scratch state, then turns the result into one sheet image that is shown and that
 * Save writes. kindChanged keeps the focus boxes' limits and hints matched to the chosen kind, and
 * runs once at construction.
 */
#include "app/comparewindow.h"

#include "app/controls.h"
#include "widgets/savepicture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qm {

CompareWindow::CompareWindow(const SimState& inputs, QWidget* parent)
    : QWidget(parent, Qt::Window), inputs_(inputs), scratch_(std::make_unique<SimState>())
{
    setObjectName(QStringLiteral("CompareWindow"));
    setWindowTitle(QStringLiteral("Compare"));
    auto* top = new QHBoxLayout;
    KindBox = new QComboBox;
    KindBox->setObjectName(QStringLiteral("CompareKind"));
    KindBox->addItems({QStringLiteral("Star"), QStringLiteral("Intra/Extra")});
    SetHint(KindBox, QStringLiteral("What both sides show: the star at a focus, or the intra- and extra-focal pair"));
    SizeBox = new QComboBox;
    SizeBox->setObjectName(QStringLiteral("CompareSize"));
    SizeBox->addItems({QStringLiteral("128"), QStringLiteral("256"), QStringLiteral("512")});
    // Index 1 is the "256" item.
    SizeBox->setCurrentIndex(1);
    SetHint(SizeBox, QStringLiteral("Each picture's size in pixels"));
    top->addWidget(new QLabel(QStringLiteral("Picture:")));
    top->addWidget(KindBox);
    top->addWidget(new QLabel(QStringLiteral("Size (px):")));
    top->addWidget(SizeBox);
    top->addStretch();

    auto* sides = new QHBoxLayout;
    // The name arrays are indexed by side, 0 for left and 1 for right, giving each side's controls
    // distinct object names.
    const char* scopeNames[2] = {"CompareScopeLeft", "CompareScopeRight"};
    const char* perfectNames[2] = {"ComparePerfectLeft", "ComparePerfectRight"};
    const char* focusNames[2] = {"CompareFocusLeft", "CompareFocusRight"};
    for (int i = 0; i < 2; ++i) {
        auto* box = new QGroupBox(i == 0 ? QStringLiteral("Left") : QStringLiteral("Right"));
        auto* form = new QFormLayout(box);
        ScopeBoxes[i] = new QComboBox;
        ScopeBoxes[i]->setObjectName(QString::fromLatin1(scopeNames[i]));
        SetHint(ScopeBoxes[i], QStringLiteral("The telescope this side shows"));
        PerfectBoxes[i] = new QCheckBox(QStringLiteral("Perfect optics"));
        PerfectBoxes[i]->setObjectName(QString::fromLatin1(perfectNames[i]));
        SetHint(PerfectBoxes[i], QStringLiteral("The same aperture, obstruction and focal ratio with every aberration "
                                                "off (no Zernike set or wavefront file, aligned)"));
        // Ranges from -20 to 20 waves in quarter-wave steps; kindChanged narrows the lower limit
        // for the intra/extra pair.
        FocusBoxes[i] = RealBox(focusNames[i], -20.0, 20.0, 0.25, 0.0, 2);
        form->addRow(QStringLiteral("Telescope:"), ScopeBoxes[i]);
        form->addRow(QString(), PerfectBoxes[i]);
        form->addRow(QStringLiteral("Focus (waves):"), FocusBoxes[i]);
        sides->addWidget(box);
    }
    // By default the right side is the perfect version, so picking the same telescope on both
    // sides compares it with ideal optics.
    PerfectBoxes[1]->setChecked(true);

    auto* buttons = new QHBoxLayout;
    CompareButton = new QPushButton(QStringLiteral("&Compare"));
    CompareButton->setObjectName(QStringLiteral("CompareButton"));
    CompareButton->setDefault(true);
    SaveButton = new QPushButton(QStringLiteral("&Save..."));
    SaveButton->setObjectName(QStringLiteral("CompareSaveButton"));
    // Enabled only once compare has produced a sheet.
    SaveButton->setEnabled(false);
    SetHint(SaveButton, QStringLiteral("Save both pictures with their captions as one picture"));
    StatusLine = new QLabel;
    StatusLine->setObjectName(QStringLiteral("CompareStatus"));
    StatusLine->setWordWrap(true);
    buttons->addWidget(CompareButton);
    buttons->addWidget(SaveButton);
    buttons->addWidget(StatusLine, 1);

    Sheet = new QLabel;
    Sheet->setObjectName(QStringLiteral("CompareSheet"));
    Sheet->setAlignment(Qt::AlignCenter);
    Sheet->setText(QStringLiteral("Choose the two sides and press Compare: both pictures are shown on one brightness "
                                  "scale, the brighter one's brightest light white."));
    Sheet->setWordWrap(true);
    auto* scroll = new QScrollArea;
    scroll->setWidget(Sheet);
    // Lets the label fill the area while it shows text; compare then sets the label's minimum size
    // to the sheet's size, so the area scrolls instead of squeezing the picture.
    scroll->setWidgetResizable(true);
    scroll->setMinimumSize(540, 320);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(sides);
    layout->addLayout(buttons);
    layout->addWidget(scroll, 1);

    connect(KindBox, &QComboBox::currentIndexChanged, this, [this] { kindChanged(); });
    connect(CompareButton, &QPushButton::clicked, this, [this] { compare(); });
    connect(SaveButton, &QPushButton::clicked, this, [this] {
        if (!sheet_.isNull())
            SavePicture(this, sheet_);
    });
    // Applies the starting kind's limits and hints, because the signal fires only on later
    // changes.
    kindChanged();
}

CompareWindow::~CompareWindow() = default;

void CompareWindow::kindChanged()
{
    const bool pair = KindBox->currentIndex() == 1;
    for (QDoubleSpinBox* box : FocusBoxes) {
        // The pair's number is the defocus either side of focus, never 0.
        box->setMinimum(pair ? 0.25 : -20.0);
        // Values under 2 are lifted to 2, so 0.5 becomes 2.0. Switching back to Star lowers the
        // minimum again but keeps the value.
        if (pair && box->value() < 2.0)
            box->setValue(2.0);
        SetHint(box, pair ? QStringLiteral("Waves of defocus either side of focus")
                          : QStringLiteral("The star's focus in waves (0 is in focus)"));
    }
}

void CompareWindow::setTelescopes(const std::vector<NamedTelescope>& scopes, int current)
{
    scopes_ = scopes;
    for (QComboBox* box : ScopeBoxes) {
        // Read before clear, because clear leaves the box with no selection.
        const int keep = box->currentIndex();
        box->clear();
        for (const NamedTelescope& t : scopes_)
            box->addItem(QString::fromStdString(t.name));
        // A previous choice that still fits the new list is kept. Otherwise the side starts on
        // current - 1, clamped into the list: with five telescopes, current 3 selects index 2 and
        // current 0 selects index 0.
        box->setCurrentIndex(keep >= 0 && keep < int(scopes_.size()) ? keep
                                                                     : std::clamp(current - 1, 0, int(scopes_.size()) - 1));
    }
}

bool CompareWindow::compare()
{
    std::array<CompareSide, 2> sides;
    for (int i = 0; i < 2; ++i) {
        const int n = ScopeBoxes[i]->currentIndex();
        // An index of -1 (an empty box) or one beyond the list stops here, before anything is
        // computed.
        if (n < 0 || n >= int(scopes_.size())) {
            StatusLine->setText(QStringLiteral("There is no telescope to compare: add one in the telescope panel."));
            return false;
        }
        sides[std::size_t(i)].params = scopes_[std::size_t(n)].params;
        sides[std::size_t(i)].name = QString::fromStdString(scopes_[std::size_t(n)].name);
        sides[std::size_t(i)].perfect = PerfectBoxes[i]->isChecked();
        sides[std::size_t(i)].focus = FocusBoxes[i]->value();
    }
    const CompareKind kind = KindBox->currentIndex() == 1 ? CompareKind::IntraExtra : CompareKind::Star;
    // The computation runs synchronously on this thread, so a wait cursor covers it and is
    // restored right after.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    compared_ = ComparePictures(inputs_, *scratch_, kind, SizeBox->currentText().toInt(), sides);
    QApplication::restoreOverrideCursor();
    // The sheet is built even when the status reports failure, and it is shown if not null, so
    // whatever was drawn appears alongside the reason.
    sheet_ = CompareSheet(compared_);
    SaveButton->setEnabled(!sheet_.isNull());
    if (!sheet_.isNull()) {
        Sheet->setPixmap(QPixmap::fromImage(sheet_));
        Sheet->setMinimumSize(sheet_.size());
    }
    if (!compared_.status) {
        StatusLine->setText(QString::fromStdString(compared_.status.message));
        return false;
    }
    // The side with the higher peak sets white; on a tie, the left side is named.
    StatusLine->setText(QStringLiteral("One brightness scale: the %1 side's brightest light is white.")
                            .arg(compared_.peaks[0] >= compared_.peaks[1] ? QStringLiteral("left")
                                                                         : QStringLiteral("right")));
    return true;
}

} // namespace qm
