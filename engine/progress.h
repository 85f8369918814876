#pragma once
// One way for every long computation to say how far it is and to be stopped:
// report(done, total) as it goes (done == total once it ends), and goOn()
// between its steps: false once the user has asked it to stop, and the work
// ends at that step with what it has done so far.

#include <functional>

namespace qm {

struct WorkProgress {
    std::function<void(int done, int total)> progress;
    // Asked between steps; it may let the windows' events run. False stops the work.
    std::function<bool()> keepGoing;

    void report(int done, int total) const
    {
        if (progress)
            progress(done, total);
    }
    bool goOn() const { return !keepGoing || keepGoing(); }
};

} // namespace qm
