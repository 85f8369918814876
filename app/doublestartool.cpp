/*
 * A panel holding a companion's separation and position angle, a choice of view, and an editable
 * table of double stars that can be loaded from and saved to comma-separated files. Loading goes
 * through LoadDoubleStars into setRows, which fills columns 1 to 5, renumbers column 0 and widens
 * the panel; rows() reads the same five columns back for saving. The same Separator value is
 * passed to both LoadDoubleStars and SaveDoubleStars. The Update button and a change of view both
 * emit updateRequested, and a failed load or save emits problem.
 */
#include "app/doublestartool.h"
#include "engine/ranges.h"
#include "widgets/filefolders.h"

#include "app/controls.h"
#include "engine/nint.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <QComboBox>
#include <QTableWidget>

namespace qm {

DoubleStarTool::DoubleStarTool(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DoubleStarToolPanel"));
    // Spin box limits, step 0.1 and start value come from kSeparationRange.
    separationSpin = RealBox("separationSpin", kSeparationRange.lo, kSeparationRange.hi, 0.1, kSeparationRange.start,
                             kSeparationRange.decimals);
    // The angle range is cast to int, so any fractional bound is truncated.
    AngleSpin = IntegerBox("AngleSpin", int(kPositionAngleRange.lo), int(kPositionAngleRange.hi), 1,
                           int(kPositionAngleRange.start));
    auto button = [](const char* name, const QString& text, const QString& hint) {
        auto* b = new QPushButton(text);
        b->setObjectName(QString::fromLatin1(name));
        SetHint(b, hint);
        return b;
    };
    SpeedButton1 = button("SpeedButton1", QStringLiteral("Load"), QStringLiteral("Load Doubles"));
    SpeedButton2 = button("SpeedButton2", QStringLiteral("Save"), QStringLiteral("Save Doubles"));
    SpeedButton3 = button("SpeedButton3", QStringLiteral("Update"), QStringLiteral("Update image"));

    // Column 0 holds the row number; columns 1 to 5 hold the five fields of a DoubleStarRow, at
    // index column minus one.
    AdvStringGrid1 = new QTableWidget(0, 6);
    AdvStringGrid1->setObjectName(QStringLiteral("AdvStringGrid1"));
    AdvStringGrid1->setHorizontalHeaderLabels({QStringLiteral("Nr"), QStringLiteral("Name"),
                                               QStringLiteral("Magn. A"), QStringLiteral("Magn. B"),
                                               QStringLiteral("Sep (\")"), QString::fromUtf8("Angle (\u00b0)")});
    AdvStringGrid1->verticalHeader()->hide();
    AdvStringGrid1->verticalHeader()->setDefaultSectionSize(16);
    AdvStringGrid1->setAlternatingRowColors(true);
    const int widths[] = {24, 64, 64, 64, 64, 64};
    for (int c = 0; c < 6; ++c)
        AdvStringGrid1->setColumnWidth(c, widths[c]);

    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(QStringLiteral("Sep (\")")), 0, 0);
    g->addWidget(separationSpin, 0, 1);
    g->addWidget(new QLabel(QString::fromUtf8("Angle(\u00b0)")), 0, 2);
    g->addWidget(AngleSpin, 0, 3);
    g->addWidget(SpeedButton1, 0, 4);
    g->addWidget(SpeedButton2, 0, 5);
    g->addWidget(SpeedButton3, 0, 6);
    g->addWidget(AdvStringGrid1, 1, 0, 1, 7);
    // Position angles run from north through east; the picture says which
    // way round it shows the sky.
    ViewBox = new QComboBox;
    ViewBox->setObjectName(QStringLiteral("DoubleStarView"));
    // Each item stores its enum value as data, so view() does not depend on the order of the
    // items.
    for (DoubleStarView v : {DoubleStarView::Diagonal, DoubleStarView::Sky, DoubleStarView::Inverted})
        ViewBox->addItem(QString::fromUtf8(DoubleStarViewText(v)), int(v));
    SetHint(ViewBox, QStringLiteral("Which way round the double star is drawn: position angles run from north "
                                    "through east"));
    g->addWidget(new QLabel(QStringLiteral("View:")), 2, 0);
    g->addWidget(ViewBox, 2, 1, 1, 6);
    // fitColumns replaces this size (height 260) once rows are set.
    setFixedSize(420, 290);
    // A change of view asks for a redraw, just as the Update button does.
    connect(ViewBox, &QComboBox::currentIndexChanged, this, &DoubleStarTool::updateRequested);

    connect(SpeedButton1, &QPushButton::clicked, this, &DoubleStarTool::loadClick);
    connect(SpeedButton2, &QPushButton::clicked, this, &DoubleStarTool::saveClick);
    connect(SpeedButton3, &QPushButton::clicked, this, &DoubleStarTool::updateRequested);
    // Clicks are only passed on as a signal; pickRow is not called here.
    connect(AdvStringGrid1, &QTableWidget::cellClicked, this, &DoubleStarTool::cellClicked);
}

// Column 0 is skipped, so row numbers are never saved. A cell without an item leaves that field as
// default-constructed.
std::vector<DoubleStarRow> DoubleStarTool::rows() const
{
    std::vector<DoubleStarRow> out;
    for (int r = 0; r < AdvStringGrid1->rowCount(); ++r) {
        DoubleStarRow row;
        for (int c = 1; c <= 5; ++c)
            if (QTableWidgetItem* item = AdvStringGrid1->item(r, c))
                row[std::size_t(c - 1)] = item->text().toStdString();
        out.push_back(row);
    }
    return out;
}

// Replaces the whole table. An empty vector leaves no rows. Column 0 is filled by renumber
// afterwards, because the new rows have no number items.
void DoubleStarTool::setRows(const std::vector<DoubleStarRow>& rows)
{
    AdvStringGrid1->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 1; c <= 5; ++c)
            AdvStringGrid1->setItem(r, c, new QTableWidgetItem(QString::fromStdString(rows[std::size_t(r)][std::size_t(c - 1)])));
    renumber();
    fitColumns();
}

// Every column as wide as its widest entry or heading, and the tool as wide
// as the table then needs.
void DoubleStarTool::fitColumns()
{
    AdvStringGrid1->resizeColumnsToContents();
    // Starts from both frame edges plus the vertical scroll bar's width, so the last column is not
    // hidden when the bar appears.
    int width = 2 * AdvStringGrid1->frameWidth() + AdvStringGrid1->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < AdvStringGrid1->columnCount(); ++c)
        width += AdvStringGrid1->columnWidth(c);
    const QMargins m = layout() ? layout()->contentsMargins() : QMargins();
    // The width is never below 420. Example: columns totalling 500, frame 2, bar 16 and margins 9
    // + 9 give 536.
    setFixedSize(std::max(420, width + m.left() + m.right()), 260);
}

// Rewrites column 0 as 1, 2, 3 and so on. The flags leave out ItemIsEditable, so the numbers
// cannot be typed over. It must run after every insert or remove to keep the numbers contiguous.
void DoubleStarTool::renumber()
{
    for (int r = 0; r < AdvStringGrid1->rowCount(); ++r) {
        auto* nr = new QTableWidgetItem(QString::number(r + 1));
        nr->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);   // fixed column
        AdvStringGrid1->setItem(r, 0, nr);
    }
}

// On failure the status is returned and the table and caption stay as they were. On success the
// caption reads, for example, "Double Stars : pairs.csv (12 records)".
Status DoubleStarTool::loadFile(const QString& path)
{
    std::vector<DoubleStarRow> loaded;
    const Status st = LoadDoubleStars(path.toStdString(), Separator, loaded);
    if (!st)
        return st;
    setRows(loaded);
    caption_ = QStringLiteral("Double Stars : ") + QFileInfo(path).fileName() + QStringLiteral(" (") +
               QString::number(loaded.size()) + QStringLiteral(" records)");
    emit captionChanged(caption_);
    return st;
}

Status DoubleStarTool::saveFile(const QString& path) const
{
    return SaveDoubleStars(path.toStdString(), rows(), Separator);
}

// Out-of-range rows are ignored. Missing cells count as 0.0, and text is trimmed before
// DoubleStarNumber parses it.
void DoubleStarTool::pickRow(int row)
{
    if (row < 0 || row >= AdvStringGrid1->rowCount())
        return;
    auto cell = [&](int c) {
        const QTableWidgetItem* item = AdvStringGrid1->item(row, c);
        return item ? DoubleStarNumber(item->text().trimmed().toStdString()) : 0.0;
    };
    MagnitudeA = cell(2);
    MagnitudeB = cell(3);
    separationSpin->setValue(cell(4));
    // The value is clamped to ±1e6 before rounding so it fits an int; the spin box then limits it
    // to its own range.
    AngleSpin->setValue(NintI(std::clamp(cell(5), -1e6, 1e6)));
}

void DoubleStarTool::loadClick()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Load Doubles"),
                                                      DialogFolder(QStringLiteral("doubles")),
                                                      QStringLiteral("Comma separated values (*.csv)"));
    // A cancelled dialog returns an empty path.
    if (path.isEmpty())
        return;
    // The folder is remembered before loading, so it is kept even when the file then fails to
    // load.
    RememberDialogFile(QStringLiteral("doubles"), path);
    if (const Status st = loadFile(path); !st)
        emit problem(QString::fromStdString(st.message));
}

void DoubleStarTool::saveClick()
{
    const QString filter = QStringLiteral("Comma separated values (*.csv)");
    // The chosen name passes through WithFilterExtension with the same filter before the empty
    // check.
    const QString path = WithFilterExtension(
        QFileDialog::getSaveFileName(this, QStringLiteral("Save Doubles"), DialogFolder(QStringLiteral("doubles")),
                                     filter),
        filter);
    if (path.isEmpty())
        return;
    RememberDialogFile(QStringLiteral("doubles"), path);
    if (const Status st = saveFile(path); !st)
        emit problem(QString::fromStdString(st.message));
}

// Insert adds a row below the current one, Ctrl+Delete removes the current row.
void DoubleStarTool::keyPressEvent(QKeyEvent* event)
{
    // currentRow() is -1 when no row is current, so Insert then adds the row at the top.
    const int current = AdvStringGrid1->currentRow();
    if (event->key() == Qt::Key_Insert) {
        // The new row has no items: rows() reads it as empty fields and pickRow reads it as zeros.
        AdvStringGrid1->insertRow(current + 1);
        renumber();
        return;
    }
    // Only with Ctrl held and a current row; a plain Delete goes on to the base class.
    if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier) && current >= 0) {
        AdvStringGrid1->removeRow(current);
        renumber();
        return;
    }
    QWidget::keyPressEvent(event);
}

double DoubleStarTool::separation() const
{
    return separationSpin->value();
}

DoubleStarView DoubleStarTool::view() const
{
    // Converts the stored item data back to the enum.
    return DoubleStarView(ViewBox->currentData().toInt());
}

int DoubleStarTool::positionAngle() const
{
    return AngleSpin->value();
}

} // namespace qm
