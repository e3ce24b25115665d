// A flag that a screen sets for its time: set on construction, given its
// value for afterwards on destruction, so that a break restart, which unwinds
// the screen, leaves it as the screen would have.
#pragma once

template <typename T>
class ScopedFlag {
public:
    ScopedFlag(T& target, T during, T afterwards) : flag(target), after(afterwards) { target = during; }
    ~ScopedFlag() { flag = after; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    T& flag;
    T after;
};
