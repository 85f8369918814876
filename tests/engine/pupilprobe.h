#pragma once
// A plain telescope (no obstruction, no faults) and its wavefront read at
// pupil points through the sampler, for tests of wavefront sources.

#include "engine/pupil.h"

#include <memory>

namespace qmtest {

inline std::unique_ptr<qm::SimState> PlainTelescope()
{
    auto s = std::make_unique<qm::SimState>();
    s->Params = qm::DefaultParams();
    qm::SetParam(s->Params, qm::prmObstruction, 0.0);
    return s;
}

// The wavefront of the last synthesis at the pupil point (x, y).
inline double WaveAt(const qm::SimState& s, double x, double y)
{
    const qm::PupilSampler sampler(s);
    double mask = 1.0;
    return sampler.wave(x, y, mask);
}

} // namespace qmtest
