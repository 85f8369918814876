/*
 * Makes the default parameter table and the engine state; both constructors build the bit-reversal
 * and gamma tables from whatever inputs the state then holds.
 */
#include "engine/simstate.h"

#include "engine/fft.h"
#include "engine/psf.h"

namespace qm {

ParamTable DefaultParams()
{
    ParamTable p{};
    auto set = [&p](int index, double value) { SetParam(p, index, value); };
    set(prmResolution, 10.0);
    set(prmAperture, 100.0);
    set(prmObstruction, 20.0);
    set(prmTubeRadius, 0.3);
    set(prmFocalRatio, 10.0);
    return p;
}

SimState::SimState()
{
    BuildBitRevTable(*this);
    BuildGammaTable(*this);
}

SimState::SimState(const SimInputs& inputs, std::function<void(const std::string&)> log)
    : SimInputs(inputs), onLog(std::move(log))
{
    BuildBitRevTable(*this);
    BuildGammaTable(*this);
}

void SimState::copyInputsFrom(const SimInputs& f)
{
    // Assigns through the SimInputs base only, so the synthesis record, work planes, display and
    // workspace keep their contents.
    static_cast<SimInputs&>(*this) = f;
    // A second state reports to nobody.
    onLog = nullptr;
}

} // namespace qm
