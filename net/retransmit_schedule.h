// CRetransmitSchedule: how long to wait for the answer to a datagram before sending it
// again, as PCP (RFC 6887 section 8.1.1) and NAT-PMP (RFC 6886 section 3.1) lay it out.
#pragma once

#include <functional>
#include <optional>

class CRetransmitSchedule {
public:
    // Draws RAND, uniform in [-0.1, +0.1].
    using RandomSource = std::function<double()>;

    // IRT 3 s, then RT = (1 + RAND) * MIN(2 * RTprev, MRT) with MRT 1024 s, the first
    // wait spread as well; it never gives up: the command's deadline ends it.
    static CRetransmitSchedule Pcp(RandomSource random = SystemRandom());
    // 250 ms, doubling; nine sends in all, the last waited for 64 s.
    static CRetransmitSchedule NatPmp();
    // A generator seeded once per run, so that the PCs behind one gateway do not all
    // repeat at once after it restarts.
    static RandomSource SystemRandom();

    // The wait after the first send; the schedule starts over.
    int FirstWaitMs();
    // The wait after sending again once a wait went unanswered; nullopt: the sends are
    // spent, and the datagram is not sent again.
    std::optional<int> RepeatWaitMs();

private:
    CRetransmitSchedule(double dFirstMs, double dLongestMs, int nMostSends, RandomSource random);

    // The wait RT in milliseconds: the base times (1 + RAND), or the base alone.
    int Spread(double dBaseMs);

    double m_dFirstMs;
    double m_dLongestMs;
    // 0: without end.
    int m_nMostSends;
    // Empty: no spread.
    RandomSource m_random;
    double m_dWaitMs = 0;
    int m_nSends = 0;
};
