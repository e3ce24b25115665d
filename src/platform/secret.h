// A secret from a configuration file (a password, a security code): it keeps
// its value for the one place that must send it to a peer and prints as a
// mask everywhere else, so that logs, traces and test failures cannot show it.
#pragma once

#include <ostream>
#include <string>
#include <utility>

class Secret {
public:
    // What a secret shows wherever it is printed; its length is not told.
    static constexpr const char* mask = "********";

    Secret() = default;
    explicit Secret(std::string value) : value_(std::move(value)) {}

    // The value itself, for the bytes that carry it to the peer and nowhere else.
    const std::string& reveal() const { return value_; }
    bool empty() const { return value_.empty(); }

    friend bool operator==(const Secret&, const Secret&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Secret&) { return out << mask; }

private:
    std::string value_;
};

// The text with every occurrence of the secret's value replaced by the mask:
// what a line trace or a log writes of bytes that carried it.
std::string maskSecret(std::string text, const Secret& secret);
