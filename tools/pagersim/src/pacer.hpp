// Holds bytes for the line and lets them go no faster than a serial line of
// a given speed would carry them (10 bits a character: start, 8, stop).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "simulator.hpp"

namespace pagersim {

class Pacer {
public:
    void push(std::string_view bytes) { queue_ += bytes; }
    void clear() { queue_.clear(); }
    bool empty() const { return queue_.empty(); }
    const std::string& queued() const { return queue_; }

    // Bytes that may be written at `now`; `baud` 0 or less means unpaced.
    std::size_t allowance(Micros now, int baud) const;
    // `n` bytes from the front were written at `now`.
    void written(std::size_t n, Micros now, int baud);
    // When the next byte may go, if one is waiting.
    std::optional<Micros> nextSlot(int baud) const;

    static Micros characterTime(int baud) { return 10'000'000 / baud; }

private:
    std::string queue_;
    Micros lineFree_ = 0;  // when the last byte written has left the line
};

}  // namespace pagersim
