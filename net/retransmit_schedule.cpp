#include "net/retransmit_schedule.h"

#include <algorithm>
#include <random>
#include <utility>

CRetransmitSchedule CRetransmitSchedule::Pcp(RandomSource random)
{
    return CRetransmitSchedule(3000, 1024000, 0, std::move(random));
}

CRetransmitSchedule CRetransmitSchedule::NatPmp()
{
    return CRetransmitSchedule(250, 64000, 9, {});
}

CRetransmitSchedule::RandomSource CRetransmitSchedule::SystemRandom()
{
    static std::minstd_rand generator{std::random_device{}()};
    return [] { return std::uniform_real_distribution<double>(-0.1, 0.1)(generator); };
}

CRetransmitSchedule::CRetransmitSchedule(double dFirstMs, double dLongestMs, int nMostSends, RandomSource random)
    : m_dFirstMs(dFirstMs), m_dLongestMs(dLongestMs), m_nMostSends(nMostSends), m_random(std::move(random))
{
}

int CRetransmitSchedule::FirstWaitMs()
{
    m_nSends = 1;
    return Spread(m_dFirstMs);
}

std::optional<int> CRetransmitSchedule::RepeatWaitMs()
{
    if (m_nMostSends != 0 && m_nSends >= m_nMostSends)
        return std::nullopt;
    ++m_nSends;
    return Spread(std::min(2 * m_dWaitMs, m_dLongestMs));
}

int CRetransmitSchedule::Spread(double dBaseMs)
{
    m_dWaitMs = (1 + (m_random ? m_random() : 0.0)) * dBaseMs;
    // Always positive; rounded by hand, since std::lround alone would load libm into
    // velmora-cli.
    return static_cast<int>(m_dWaitMs + 0.5);
}
