#pragma once
// The outcome of an operation that can refuse its input: success, or failure
// with one line saying why.

#include <string>
#include <utility>

namespace qm {

// Outcome of an engine operation that can refuse its input.
struct Status {
    bool ok = true;
    std::string message;
    static Status success() { return {}; }
    static Status failure(std::string why) { return {false, std::move(why)}; }
    explicit operator bool() const { return ok; }
};

} // namespace qm
