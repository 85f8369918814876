// The telescope model: the list, the selected telescope as the engine's own
// parameters, and the edits that keep the derived settings in step.
#include "engine/pupil.h"
#include "engine/telescopemodel.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using qm::prmAperture;
using qm::prmComa;
using qm::prmFocalRatio;
using qm::prmFocus;
using qm::prmObstruction;
using qm::prmResolution;

struct Model {
    std::unique_ptr<qm::SimState> s = std::make_unique<qm::SimState>();
    qm::TelescopeModel m{*s};
};

TEST(TelescopeModel, TheListKeepsEachTelescopeAndTheSelectedOneIsTheEngines)
{
    Model t;
    qm::TelescopeModel& m = t.m;
    EXPECT_EQ(m.count(), 0);
    EXPECT_EQ(m.params(1), qm::ParamTable{});   // outside the list: zeros
    m.setParam(prmAperture, 150, false);
    m.setParam(prmComa, 0.7, true);
    ASSERT_TRUE(m.add("First"));
    // The first telescope: no faults, f/10, the aperture set.
    EXPECT_EQ(m.current(), 1);
    EXPECT_EQ(t.s->Params[prmComa].Value, 0.0);
    EXPECT_EQ(t.s->Params[prmFocalRatio].Value, 10.0);
    EXPECT_EQ(t.s->Params[prmAperture].Value, 150.0);

    EXPECT_TRUE(m.setParam(prmObstruction, 30, true));
    EXPECT_FALSE(m.setParam(prmObstruction, 30, true));   // no change
    EXPECT_EQ(m.params(1)[prmObstruction].Value, 30.0);  // read from the engine
    ASSERT_TRUE(m.add("Second"));                      // a copy of the selected one
    EXPECT_EQ(m.current(), 2);
    m.setParam(prmFocus, -2.0, true);
    m.select(1);
    EXPECT_EQ(t.s->Params[prmFocus].Value, 0.0);
    EXPECT_EQ(m.params(2)[prmFocus].Value, -2.0);
    EXPECT_TRUE(m.params(2)[prmFocus].Enabled);
    // Selecting the selected telescope keeps the engine's values.
    m.setParam(prmFocus, 1.5, true);
    m.select(1);
    EXPECT_EQ(t.s->Params[prmFocus].Value, 1.5);
    m.select(0);
    m.select(3);
    EXPECT_EQ(m.current(), 1);

    const std::vector<qm::NamedTelescope> list = m.list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "First");
    EXPECT_EQ(list[0].params, t.s->Params);
    EXPECT_EQ(list[1].params[prmFocus].Value, -2.0);
}

TEST(TelescopeModel, RemovingRenamingReplacingAndAFullList)
{
    Model t;
    qm::TelescopeModel& m = t.m;
    for (const char* name : {"A", "B", "C"}) {
        ASSERT_TRUE(m.add(name));
        m.setParam(prmFocus, double(m.current()), true);
    }
    m.select(2);
    EXPECT_FALSE(m.rename(2, ""));
    EXPECT_FALSE(m.rename(2, "B"));
    EXPECT_FALSE(m.rename(4, "D"));
    EXPECT_TRUE(m.rename(2, "Bee"));
    EXPECT_EQ(m.name(2), "Bee");

    // The selected one goes: its neighbour takes its place, with its own values.
    ASSERT_TRUE(m.remove(2));
    EXPECT_EQ(m.count(), 2);
    EXPECT_EQ(m.current(), 2);
    EXPECT_EQ(m.name(2), "C");
    EXPECT_EQ(t.s->Params[prmFocus].Value, 3.0);
    // One before the selected one goes: the selection moves up with it.
    ASSERT_TRUE(m.remove(1));
    EXPECT_EQ(m.current(), 1);
    EXPECT_EQ(m.name(1), "C");
    EXPECT_FALSE(m.remove(1));   // the last one stays
    EXPECT_EQ(m.count(), 1);

    m.replace({}, 1);   // an empty list changes nothing
    EXPECT_EQ(m.name(1), "C");
    std::vector<qm::NamedTelescope> many(60, qm::NamedTelescope{"X", qm::DefaultParams()});
    many[1].params[prmComa].Value = 0.25;
    m.replace(many, 99);
    EXPECT_EQ(m.count(), qm::TelescopeModel::kMaxTelescopes);
    EXPECT_EQ(m.current(), qm::TelescopeModel::kMaxTelescopes);
    m.select(2);
    EXPECT_EQ(t.s->Params[prmComa].Value, 0.25);
    EXPECT_FALSE(m.add("one too many"));
    EXPECT_EQ(m.count(), qm::TelescopeModel::kMaxTelescopes);
}

TEST(TelescopeModel, DerivedSettingsFollowTheirInputs)
{
    Model t;
    qm::TelescopeModel& m = t.m;
    m.setResolution(20);
    EXPECT_EQ(t.s->Params[prmResolution].Value, 20.0);
    EXPECT_DOUBLE_EQ(t.s->ArcsecPerPixel, 0.05);
    EXPECT_EQ(t.s->MaxAperture, qm::MaxApertureFor(20));
    // A box being typed into (0): the sampling stays.
    m.setResolution(0);
    EXPECT_DOUBLE_EQ(t.s->ArcsecPerPixel, 0.05);

    m.setFftSize(128);
    m.setFftSize(300);   // not a grid size: refused
    EXPECT_EQ(t.s->FftSize, 128);

    const float before = t.s->GammaTable[500];
    m.setGamma(0.9, 4.5);
    EXPECT_NE(t.s->GammaTable[500], before);

    m.setChromaTerm(qm::prmChromaShift, -0.3);
    EXPECT_EQ(t.s->ChromaShiftValue, -0.3);
    EXPECT_TRUE(t.s->Params[qm::prmChromaShift].Enabled);
    EXPECT_FALSE(m.setChromaTerm(prmComa, 1.0));   // not a colour term
    EXPECT_EQ(t.s->Params[prmComa].Value, 0.0);
    m.selectWavelength(700, true);
    m.selectWavelength(701, true);   // outside 400..700: ignored
    EXPECT_TRUE(t.s->SelectedWavelengths[300]);

    m.useWavefrontFile(true);   // nothing loaded: stays off
    EXPECT_FALSE(t.s->UseWft);

    m.setOpdFiles("b.opd", "g.opd", "r.opd");
    EXPECT_EQ(t.s->LastOpdChannel, -1);
    EXPECT_EQ(t.s->GreenOpdFile, "g.opd");

    EXPECT_FALSE(m.loadMirrorProfile("/no/such/profile.csv"));
    EXPECT_EQ(t.s->MirrorProfileFile, "/no/such/profile.csv");
    EXPECT_TRUE(m.loadMirrorProfile(""));
    EXPECT_EQ(t.s->MirrorProfileFile, "");
}

} // namespace
