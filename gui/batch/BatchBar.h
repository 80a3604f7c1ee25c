#pragma once

#include "ProgressBar.h"

#include <algorithm>
#include <climits>

// A batch's range and position on the window's one progress bar, which a nested
// batch may use meanwhile: each step first takes the bar back.
class BatchBar
{
public:
    // Sets the bar to 0 of 0..total, in steps of 1.
    BatchBar(ProgressBar& bar, long long total)
        : m_bar(bar), m_maximum(static_cast<int>(std::min<long long>(total, INT_MAX)))
    {
        take();
    }

    // Takes the bar back: this batch's range and position.
    void take()
    {
        // A new range goes to the bar only when it differs from the current one.
        if (m_bar.minimum() != 0 || m_bar.maximum() != m_maximum)
            m_bar.setRange(0, m_maximum);
        m_bar.setStep(1);
        m_bar.setValue(m_position);
    }
    // Takes the bar back and advances it by `count` steps.
    void stepBy(long long count)
    {
        take();
        m_bar.stepIt(count);
        m_position = m_bar.value();
    }

private:
    ProgressBar& m_bar;
    const int m_maximum;
    int m_position = 0;
};
