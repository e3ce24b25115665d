#include "pacer.hpp"

#include <algorithm>

namespace pagersim {

void Pacer::push(std::string_view bytes, Micros now) {
    queue_ += bytes;
    handedOver_.insert(handedOver_.end(), bytes.size(), now);
}

void Pacer::clear() {
    queue_.clear();
    handedOver_.clear();
}

Micros Pacer::arrival(Micros lineFree, Micros handedOver, int baud) {
    return std::max(lineFree, handedOver) + characterTime(baud);
}

std::size_t Pacer::allowance(Micros now, int baud) const {
    if (baud <= 0) return queue_.size();
    std::size_t n = 0;
    for (Micros lineFree = lineFree_; n < handedOver_.size(); ++n) {
        lineFree = arrival(lineFree, handedOver_[n], baud);
        if (lineFree > now) break;
    }
    return n;
}

void Pacer::written(std::size_t n, int baud) {
    n = std::min(n, queue_.size());
    for (std::size_t i = 0; baud > 0 && i < n; ++i) lineFree_ = arrival(lineFree_, handedOver_[i], baud);
    queue_.erase(0, n);
    handedOver_.erase(handedOver_.begin(), handedOver_.begin() + static_cast<std::ptrdiff_t>(n));
}

std::optional<Micros> Pacer::nextSlot(int baud) const {
    if (queue_.empty()) return std::nullopt;
    return baud > 0 ? arrival(lineFree_, handedOver_.front(), baud) : 0;
}

}  // namespace pagersim
