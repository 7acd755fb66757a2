// CRetransmitter: sends at once, and again each time a wait of its schedule goes
// unanswered, until it is cancelled or the schedule gives up.
#pragma once

#include "net/retransmit_schedule.h"
#include "platform/one_shot_timer.h"

#include <functional>
#include <optional>
#include <utility>

class CRetransmitter {
public:
    // send puts the datagrams on the wire, the same ones at each send.
    explicit CRetransmitter(std::function<void()> send) : m_send(std::move(send)) {}

    void Start(CRetransmitSchedule schedule);
    void Cancel() { m_wait.Cancel(); }

private:
    void OnWaitOver();

    std::function<void()> m_send;
    std::optional<CRetransmitSchedule> m_schedule;
    COneShotTimer m_wait{[this] { OnWaitOver(); }};
};
