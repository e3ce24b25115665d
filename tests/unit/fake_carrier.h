// A carrier of the tests' own: it records each request it is handed and
// answers with the outcome its script gives. All it takes to plug a new
// carrier in is a class like this one and a route to it (routePagerType).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "paging/carrier.h"
#include "paging/send_routes.h"
#include "platform/wait.h"

class FakeCarrier final : public PageCarrier {
public:
    // The answer to each request; the page is taken unless the script says otherwise.
    std::function<PageOutcome(const PageRequest&)> answer = [](const PageRequest&) {
        return PageOutcome{PageResult::sent, {}, "fake-1"};
    };
    // When not empty, no session begins, and this is why.
    std::string notBegun;
    // When not negative, the session closes (the host hung up) after this many pages.
    int closesAfter = -1;
    // Whether its pages need the modem made ready.
    bool modem = false;
    // What check() answers.
    CarrierCheck checked{true, "answers"};
    // Each step of a session (begin, a page, end) takes this long of virtual
    // time, with `meanwhile` run halfway through it: what a test does while
    // the call is set up, is up, or hangs up.
    enum class Step { begin, page, end };
    int64_t stepMs = 0;
    std::function<void(Step)> meanwhile;

    // Scripted answers: every page failed (for a moment, or for good), or refused.
    static std::function<PageOutcome(const PageRequest&)> failing(const std::string& reason, bool permanent = false)
    {
        return [=](const PageRequest&) { return PageOutcome{PageResult::failed, reason, {}, permanent}; };
    }
    static std::function<PageOutcome(const PageRequest&)> refusing(const std::string& reason)
    {
        return [=](const PageRequest&) { return PageOutcome{PageResult::refused, reason, {}}; };
    }

    std::vector<PageRequest> requests;  // every request delivered, in order
    int sessionsBegun = 0;
    int sessionsEnded = 0;
    int checks = 0;

    std::unique_ptr<CarrierSession> openSession(DeliveryContext& context) override
    {
        return std::make_unique<Session>(*this, context.progress);
    }
    bool usesModem() const override { return modem; }
    CarrierCheck check(DeliveryContext&) override
    {
        ++checks;
        return checked;
    }

private:
    class Session final : public CarrierSession {
    public:
        Session(FakeCarrier& owner, ProgressSink& sink) : carrier(owner), progress(sink) {}
        SessionState begin() override
        {
            ++carrier.sessionsBegun;
            current = {carrier.notBegun.empty(), carrier.notBegun};
            take(Step::begin);
            return current;
        }
        PageOutcome deliver(const PageRequest& request) override
        {
            take(Step::page);
            carrier.requests.push_back(request);
            progress.report({ProgressKind::sending, request.name});
            PageOutcome outcome = carrier.answer(request);
            if (++delivered == carrier.closesAfter) current = {false, "the host hung up"};
            if (outcome.result == PageResult::sent) progress.report({ProgressKind::sent, request.name});
            if (outcome.result == PageResult::refused) progress.report({ProgressKind::refused, request.name});
            return outcome;
        }
        SessionState state() const override { return current; }
        void end() override
        {
            take(Step::end);
            ++carrier.sessionsEnded;
        }

    private:
        void take(Step step)
        {
            if (carrier.stepMs <= 0) return;
            delayMilliseconds(carrier.stepMs / 2);
            if (carrier.meanwhile) carrier.meanwhile(step);
            delayMilliseconds(carrier.stepMs - carrier.stepMs / 2);
        }

        FakeCarrier& carrier;
        ProgressSink& progress;
        SessionState current;
        int delivered = 0;
    };
};

// A carrier made for one Send (as makeCarrier makes them) that hands
// everything to a FakeCarrier the test keeps.
class CarrierProxy final : public PageCarrier {
public:
    explicit CarrierProxy(FakeCarrier& wrapped) : fake(wrapped) {}
    std::unique_ptr<CarrierSession> openSession(DeliveryContext& context) override { return fake.openSession(context); }
    bool usesModem() const override { return fake.usesModem(); }
    CarrierCheck check(DeliveryContext& context) override { return fake.check(context); }

private:
    FakeCarrier& fake;
};

// The modem's carriers by pager type, as fakes: Alpha's, and the dial's for Numeric and Tone.
inline void routeModemFakes(FakeCarrier& alpha, FakeCarrier& dial)
{
    routePagerType(pagerAlpha, alpha);
    routePagerType(pagerNumeric, dial);
    routePagerType(pagerTone, dial);
}

// carriers.conf's carriers made as proxies of the test's fakes, by name; a
// name without a fake cannot be made ("cannot connect"). The map outlives
// the maker (setCarrierMaker({}) puts makeCarrier back).
inline void makeFakeCarriers(const std::map<std::string, FakeCarrier*>& fakes)
{
    setCarrierMaker([&fakes](const Carrier& config) -> CarrierMade {
        const auto found = fakes.find(config.name);
        if (found == fakes.end()) return {nullptr, "cannot connect"};
        return {std::make_unique<CarrierProxy>(*found->second), {}};
    });
}
