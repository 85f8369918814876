#pragma once
// A second engine state on a second thread, for computations made of
// independent steps (the wavelengths of a chromatic star, the columns of a
// slice). It exists only where the machine has a second core; the caller runs
// every other step on it and adds the results in order, so the outcome is the
// one-state loop's. While it lives neither state splits its transforms: the two
// states fill both cores.

#include "engine/helperthread.h"
#include "engine/progress.h"
#include "engine/simstate.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qm {

class SecondEngine {
public:
    // No second state unless wanted and there is a second core. The seeing
    // screen of the current strength is drawn first, so both states share it.
    // The state and its thread are made on first use and kept in s; each use
    // copies s's inputs into the state afresh.
    SecondEngine(SimState& s, bool wanted);
    ~SecondEngine();
    SecondEngine(const SecondEngine&) = delete;
    SecondEngine& operator=(const SecondEngine&) = delete;

    explicit operator bool() const { return state_ != nullptr; }
    SimState& state() { return *state_; }
    void run(std::function<void()> job) { helper_->run(std::move(job)); }
    void wait() { helper_->wait(); }

private:
    SimState& s_;
    bool splitWas_;
    HelperThread* helper_ = nullptr;   // both kept in s_ between uses
    SimState* state_ = nullptr;
};

// The log lines a state writes while this lives, held in `lines` (for work
// shared between two states, whose lines must reach the log in the one-state
// order); the state's own log is back when this ends.
class LogCapture {
public:
    LogCapture(SimState& s, std::vector<std::string>& lines) : s_(s), kept_(std::move(s.onLog))
    {
        s.onLog = [&lines](const std::string& line) { lines.push_back(line); };
    }
    ~LogCapture() { s_.onLog = std::move(kept_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

private:
    SimState& s_;
    std::function<void(const std::string&)> kept_;
};

// The items 0 .. count - 1 of a computation made of independent steps, made on
// this state alone or shared with the second where there is one: the second
// makes the first item of each pair while this state makes the other (an odd
// item out is made here alone, first), so that this state makes the last item
// as the one-state loop does. make(state, item, slot) makes an item into the
// caller's buffer slot (0 here, 1 on the second state); take(item, slot,
// stepEnds) gets every item in order once its step is made, and false from it
// ends the loop. The log lines written while an item is made reach this
// state's log just before it is taken, so they come in the items' order
// whichever state made them. Progress is reported before each step, and
// between steps the work is asked whether to go on. Returns the items taken.
template <class Make, class Take>
int ShareItems(SimState& s, SecondEngine& second, int count, const WorkProgress& work, Make&& make, Take&& take)
{
    std::vector<std::string> lines[2];   // each slot's item's lines
    auto makeItem = [&make, &lines](SimState& state, int item, int slot) {
        const LogCapture log(state, lines[slot]);
        make(state, item, slot);
    };
    auto takeItem = [&take, &lines, &s](int item, int slot, bool stepEnds) {
        for (const std::string& line : lines[slot])
            s.log(line);
        lines[slot].clear();
        return take(item, slot, stepEnds);
    };
    int item = 0;
    bool goOn = true;
    while (item < count && goOn) {
        work.report(item, count);
        const bool pair = second && (count - item) % 2 == 0;
        if (pair)
            second.run([&makeItem, &second, item] { makeItem(second.state(), item, 1); });
        makeItem(s, item + (pair ? 1 : 0), 0);
        if (pair) {
            second.wait();
            goOn = takeItem(item, 1, false) && takeItem(item + 1, 0, true);
        } else {
            goOn = takeItem(item, 0, true);
        }
        item += pair ? 2 : 1;
        goOn = goOn && work.goOn();
    }
    return item;
}

} // namespace qm
