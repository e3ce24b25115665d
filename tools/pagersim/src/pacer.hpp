// Holds bytes for the line and lets them go as a UART at a given speed would
// deliver them (10 bits a character: start, 8, stop): a byte reaches the far
// end when its stop bit has gone out, one character time after it was handed
// to an idle line, or one character time after the byte before it.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "simulator.hpp"

namespace pagersim {

class Pacer {
public:
    // The bytes were handed to the line at `now`.
    void push(std::string_view bytes, Micros now);
    void clear();
    bool empty() const { return queue_.empty(); }
    const std::string& queued() const { return queue_; }

    // How many bytes from the front have arrived by `now`; `baud` 0 or less
    // means unpaced: all of them.
    std::size_t allowance(Micros now, int baud) const;
    // `n` bytes from the front were written to the far end. A write later
    // than a byte's arrival does not delay the bytes behind it.
    void written(std::size_t n, int baud);
    // When the front byte arrives, if one is waiting.
    std::optional<Micros> nextSlot(int baud) const;

    // Rounded up, so that the line is never faster than its speed.
    static Micros characterTime(int baud) { return (10'000'000 + baud - 1) / baud; }

private:
    // When the byte handed over at `handedOver` arrives, the line being busy until `lineFree`.
    static Micros arrival(Micros lineFree, Micros handedOver, int baud);

    std::string queue_;
    std::deque<Micros> handedOver_;  // when each queued byte was handed to the line
    Micros lineFree_ = 0;            // when the stop bit of the last byte written went out
};

}  // namespace pagersim
