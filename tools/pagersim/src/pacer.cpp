#include "pacer.hpp"

#include <algorithm>

namespace pagersim {

std::size_t Pacer::allowance(Micros now, int baud) const {
    if (queue_.empty()) return 0;
    if (baud <= 0) return queue_.size();
    return lineFree_ <= now ? 1 : 0;
}

void Pacer::written(std::size_t n, Micros now, int baud) {
    queue_.erase(0, n);
    if (baud > 0) lineFree_ = std::max(lineFree_, now) + static_cast<Micros>(n) * characterTime(baud);
}

std::optional<Micros> Pacer::nextSlot(int baud) const {
    if (queue_.empty()) return std::nullopt;
    return baud > 0 ? lineFree_ : 0;
}

}  // namespace pagersim
