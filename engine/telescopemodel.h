#pragma once
// The user's telescopes and every setting a picture reads, with the one place
// they change. The desktop's panel, tools and windows edit through this model
// (the state's UserInputs, and what is worked out from them at once: the
// sampling, the gamma table, a mirror profile as read, the seeing screen) and
// read the engine state it keeps (const); computations read that state or take
// a copy of its inputs.
//
// The list holds up to kMaxTelescopes named telescopes, numbered from 1 (0 is
// none). The selected telescope's parameters are the engine's own
// (state().Params): there is no second copy of them to fall out of step.

#include "engine/simstate.h"
#include "engine/status.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qm {

class TelescopeModel {
public:
    static constexpr int kMaxTelescopes = kMaxListedTelescopes;

    explicit TelescopeModel(SimState& state);

    const SimState& state() const { return s_; }

    // --- the list ----------------------------------------------------------------------
    int count() const { return int(list_.size()); }
    int current() const { return current_; }
    // Telescope n's parameters (the selected one's as the engine holds them);
    // a table of zeros for a number outside the list.
    ParamTable params(int n) const;
    // Telescope n's name; empty outside the list.
    std::string name(int n) const;
    std::vector<NamedTelescope> list() const;
    // Adds a telescope so named and selects it: the first has no faults and
    // f/10 at the aperture and resolution set; any other copies the selected
    // one. False (nothing added) when the list is full.
    bool add(const std::string& name);
    // False when n is outside the list or the name is empty or unchanged.
    bool rename(int n, const std::string& name);
    // Removes telescope n and selects its neighbour; false (nothing changed)
    // for the last one left or a number outside the list.
    bool remove(int n);
    // Makes telescope n's parameters the engine's; a number outside the list
    // changes nothing.
    void select(int n);
    // The whole list replaced (at most kMaxTelescopes kept), selecting
    // `selected` (held to the list); an empty list changes nothing.
    void replace(std::vector<NamedTelescope> telescopes, int selected);

    // --- the selected telescope -----------------------------------------------------------
    // Sets one parameter; `switchesOn` also sets its switch (on when not 0).
    // Returns whether the value changed.
    bool setParam(int index, double value, bool switchesOn);
    // Pixels per arc-second: the sampling and the largest aperture follow.
    // Not positive (a box being typed into): nothing changes.
    bool setResolution(double pixelsPerArcsec);
    // The misalignment (mm).
    void setShift(double xMm, double yMm);
    void setFftSize(int n);
    // Colour: the chromatic terms (kept for the colour tool as well) and the
    // wavelengths a colour star sums (400..700 nm; others are ignored).
    bool setChromaTerm(int index, double value);
    void selectWavelength(int nm, bool on);

    // --- the screen -----------------------------------------------------------------------
    void setScreenCircle(double pixels);
    void setViewDistance(double cm);
    // The display's gamma; the gamma table is rebuilt.
    void setGamma(double gamma, double slope);

    // --- measured wavefronts ----------------------------------------------------------------
    void useMeasuredOpd(bool on);
    void useMirrorProfile(bool on);
    void setOpdFolder(const std::string& folder);
    // Channel 1 blue, 2 green (the primary file), 3 red.
    void setOpdFile(int channel, const std::string& file);
    // The three files as a set: the file last loaded is read again.
    void setOpdFiles(const std::string& blue, const std::string& green, const std::string& red);
    // Reads a mirror profile; on failure the path is still kept. An empty path
    // only forgets the file's name.
    Status loadMirrorProfile(const std::string& path);
    void setZernike(const ZernikeSet& set);
    // A measured (interferometry) wavefront, used at once; null forgets it.
    void setWavefrontFile(std::shared_ptr<const MeasuredWavefront> wavefront);
    // On only while a wavefront file is held.
    void useWavefrontFile(bool on);

    // --- seeing and messages ----------------------------------------------------------------
    // A new seeing screen (a live picture's next moment), drawn by the next
    // synthesis from the telescope's seed, or from `seed` (0: the clock), which
    // then becomes the telescope's.
    void newSeeingScreen();
    void newSeeingScreen(std::uint32_t seed);
    void setLog(std::function<void(const std::string&)> log);

private:
    SimState& s_;
    std::vector<NamedTelescope> list_;
    int current_ = 0;
};

} // namespace qm
