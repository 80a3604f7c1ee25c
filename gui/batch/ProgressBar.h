#pragma once

#include <QProgressBar>

// A progress bar that steps with wrap-around and shows an empty range as an
// empty, still bar instead of a busy animation.
class ProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    using QProgressBar::QProgressBar;

    int step() const { return m_step; }
    void setStep(int step) { m_step = step; }
    // Advances by one step; passing the maximum starts over from the minimum.
    void stepIt() { stepIt(1); }
    // Advances by `count` steps at once, as many stepIt() calls would.
    void stepIt(long long count);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_step = 10;
};
