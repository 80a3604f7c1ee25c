#include "DnsJudge.h"

Judgement DnsJudge::judge(AskEnd end, bool copyWhileFirstWaits, bool quickFirstAsk)
{
    remember(end == AskEnd::Timeout, end == AskEnd::ServFail);
    if (quickFirstAsk)
        rememberFirst(end == AskEnd::ServFail);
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

void DnsJudge::remember(bool silent, bool failed)
{
    if (m_count == m_recent.size()) {
        m_silent -= m_recent[m_recent.size() - 1];
        m_failed -= m_recentFailed[m_recentFailed.size() - 1];
        --m_count;
    }
    m_recent <<= 1;
    m_recentFailed <<= 1;
    m_recent[0] = silent;
    m_recentFailed[0] = failed;
    m_silent += silent;
    m_failed += failed;
    ++m_count;
}

void DnsJudge::rememberFirst(bool failed)
{
    if (m_firstCount == m_recentFirst.size()) {
        m_failedFirst -= m_recentFirst[m_recentFirst.size() - 1];
        --m_firstCount;
    }
    m_recentFirst <<= 1;
    m_recentFirst[0] = failed;
    m_failedFirst += failed;
    ++m_firstCount;
}
