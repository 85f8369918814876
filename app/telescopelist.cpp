// The telescope list of the panel: Add, and selecting a telescope.
#include "app/telescopepanel.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

namespace qm {

QString TelescopePanel::scopeName(int n) const
{
    return QString::fromStdString(model_.name(n));
}

void TelescopePanel::showList()
{
    const QSignalBlocker block(Scopes);
    Scopes->clear();
    for (int n = 1; n <= model_.count(); ++n)
        Scopes->addItem(QString::fromStdString(model_.name(n)));
    if (model_.current() >= 1)
        Scopes->setCurrentIndex(model_.current() - 1);
}

void TelescopePanel::AddscopeButtonClick()
{
    // The list holds fifty telescopes; a further Add selects the last one again.
    if (model_.count() >= kMaxScopes) {
        SelectScope(model_.count());
        return;
    }
    const QString typed = Scopes->lineEdit() ? Scopes->lineEdit()->text() : QString();
    const bool useTyped = !typed.isEmpty() && !typed.startsWith(QLatin1String("Scope"));
    const QString name = useTyped ? typed : QStringLiteral("Scope %1").arg(model_.count() + 1);
    // The program's first telescope: the panel's aperture, no faults, f/10.
    // Any other: a copy of the telescope on show.
    model_.add(name.toStdString());
    showList();
    SelectScope(model_.current());
    emit scopeAdded(model_.count());
    emit edited();
}

bool TelescopePanel::renameScope()
{
    const QString typed = Scopes->lineEdit() ? Scopes->lineEdit()->text().trimmed() : QString();
    if (!model_.rename(model_.current(), typed.left(200).toStdString()))
        return false;
    const QSignalBlocker block(Scopes);
    Scopes->setItemText(model_.current() - 1, typed.left(200));
    emit edited();
    return true;
}

bool TelescopePanel::removeScope()
{
    const int gone = model_.current();
    if (!model_.remove(gone))
        return false;
    showList();
    SelectScope(model_.current());
    emit scopeRemoved(gone);
    emit edited();
    return true;
}

void TelescopePanel::markSelected(int n)
{
    const QSignalBlocker block(Scopes);
    if (n >= 1 && n <= Scopes->count())
        Scopes->setCurrentIndex(n - 1);
}

void TelescopePanel::SelectScope(int n)
{
    if (n < 1 || n > model_.count())
        return;
    model_.select(n);
    markSelected(n);
    selecting_ = true;
    const ParamTable stored = model_.params(n);
    // Each write that changes a box runs its handler, which copies the shown
    // (clamped, rounded) value back. A box that already shows the clamped value
    // raises no change, so its value is copied back here.
    auto write = [&](auto* box, int index, auto value, bool setsEnabled) {
        box->setValue(value);
        if (double(box->value()) != stored[index].Value)
            storeParam(index, box->value(), setsEnabled);
    };
    write(ResolutionSpin, prmResolution, stored[prmResolution].Value, false);
    write(ApertureSpin, prmAperture, int(std::lrint(stored[prmAperture].Value)), false);
    write(ObstructionSpin, prmObstruction, stored[prmObstruction].Value, true);
    write(FocusControl, prmFocus, stored[prmFocus].Value, true);
    write(ComaControl, prmComa, stored[prmComa].Value, true);
    write(ComaAngle, prmComaAngle, int(std::lrint(stored[prmComaAngle].Value)), true);
    write(AstigControl, prmAstig, stored[prmAstig].Value, true);
    write(AstigAngle, prmAstigAngle, int(std::lrint(stored[prmAstigAngle].Value)), true);
    write(LSAControl, prmLSA, stored[prmLSA].Value, true);
    write(HSAControl, prmHSA, stored[prmHSA].Value, true);
    write(PinchControl, prmPinch, stored[prmPinch].Value, true);
    write(PinchAngle, prmPinchAngle, int(std::lrint(stored[prmPinchAngle].Value)), true);
    write(TubeControl, prmTube, stored[prmTube].Value, true);
    write(TubeRadius, prmTubeRadius, stored[prmTubeRadius].Value, true);
    write(TurbulenceSpin, prmTurbulence, stored[prmTurbulence].Value, true);
    write(FocalRatio, prmFocalRatio, stored[prmFocalRatio].Value, false);
    selecting_ = false;
}

void TelescopePanel::replaceScopes(const std::vector<NamedTelescope>& scopes, int selected)
{
    if (scopes.empty())
        return;
    model_.replace(scopes, selected);
    showList();
    SelectScope(model_.current());
}

} // namespace qm
