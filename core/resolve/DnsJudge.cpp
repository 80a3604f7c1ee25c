#include "DnsJudge.h"

Judgement DnsJudge::judge(AskEnd end, bool copyWhileFirstWaits)
{
    remember(end == AskEnd::Timeout);
    switch (end) {
    case AskEnd::Answer:
        // A copy answered while the first ask still waits: the first was lost.
        return copyWhileFirstWaits ? Judgement::Dropped : Judgement::Answered;
    case AskEnd::ServFail:
        return Judgement::ServerFailure;
    case AskEnd::Refused:
        return Judgement::Refused;
    case AskEnd::Timeout:
        break;
    }
    return mostSilent() ? Judgement::SilentOfMost : Judgement::Silent;
}

void DnsJudge::remember(bool silent)
{
    if (m_count == m_recent.size()) {
        m_silent -= m_recent[m_recent.size() - 1];
        --m_count;
    }
    m_recent <<= 1;
    m_recent[0] = silent;
    m_silent += silent;
    ++m_count;
}
