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
    if (n < 1 || n > Scopes->count())
        return {};
    return Scopes->itemText(n - 1);
}

void TelescopePanel::AddscopeButtonClick()
{
    // The table holds fifty telescopes; a further Add selects the last one again.
    if (ScopeCount >= kMaxScopes) {
        SelectScope(ScopeCount);
        return;
    }
    ++ScopeCount;
    CurrentScope = ScopeCount;
    const QString typed = Scopes->lineEdit() ? Scopes->lineEdit()->text() : QString();
    const bool useTyped = !typed.isEmpty() && !typed.startsWith(QLatin1String("Scope"));
    const QString name = useTyped ? typed : QStringLiteral("Scope %1").arg(ScopeCount);
    {
        const QSignalBlocker block(Scopes);
        Scopes->addItem(name);
    }
    // The program's first telescope: the panel's aperture, no faults, f/10.
    // Any other: a copy of the telescope on show.
    if (ScopeCount == 1) {
        for (int i = prmObstruction; i <= prmFocalRatio; ++i)
            s_.Params[i].Value = 0.0;
        s_.Params[prmAperture].Value = ApertureSpin->value();
        s_.Params[prmFocalRatio].Value = 10.0;
    }
    ScopeTable[ScopeCount] = s_.Params;
    {
        const QSignalBlocker block(Scopes);
        Scopes->setCurrentIndex(Scopes->count() - 1);
    }
    SelectScope(Scopes->currentIndex() + 1);
    emit scopeAdded(ScopeCount);
    emit edited();
}

bool TelescopePanel::renameScope()
{
    const QString typed = Scopes->lineEdit() ? Scopes->lineEdit()->text().trimmed() : QString();
    if (CurrentScope < 1 || CurrentScope > ScopeCount || typed.isEmpty() || typed == scopeName(CurrentScope))
        return false;
    const QSignalBlocker block(Scopes);
    Scopes->setItemText(CurrentScope - 1, typed.left(200));
    emit edited();
    return true;
}

bool TelescopePanel::removeScope()
{
    if (ScopeCount <= 1 || CurrentScope < 1 || CurrentScope > ScopeCount)
        return false;
    const int gone = CurrentScope;
    for (int n = gone; n < ScopeCount; ++n)
        ScopeTable[n] = ScopeTable[n + 1];
    ScopeTable[ScopeCount] = ParamTable{};
    {
        const QSignalBlocker block(Scopes);
        Scopes->removeItem(gone - 1);
    }
    --ScopeCount;
    SelectScope(std::min(gone, ScopeCount));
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
    if (n < 1 || n > ScopeCount)
        return;
    s_.Params = ScopeTable[n];
    CurrentScope = n;
    markSelected(n);
    selecting_ = true;
    const ParamTable stored = ScopeTable[n];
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

std::vector<std::pair<QString, ParamTable>> TelescopePanel::scopeList() const
{
    std::vector<std::pair<QString, ParamTable>> out;
    for (int n = 1; n <= ScopeCount; ++n)
        out.push_back({Scopes->itemText(n - 1), ScopeTable[n]});
    return out;
}

void TelescopePanel::replaceScopes(const std::vector<std::pair<QString, ParamTable>>& scopes, int selected)
{
    if (scopes.empty())
        return;
    const int count = std::min<int>(int(scopes.size()), kMaxScopes);
    {
        const QSignalBlocker block(Scopes);
        Scopes->clear();
        for (int n = 1; n <= count; ++n) {
            Scopes->addItem(scopes[std::size_t(n - 1)].first);
            ScopeTable[n] = scopes[std::size_t(n - 1)].second;
        }
    }
    ScopeCount = count;
    SelectScope(std::clamp(selected, 1, count));
}

} // namespace qm
