#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <vector>

class QWidget;

// Lets chosen controls of a fixed layout take the room a larger window gives: a
// control grows by the extra width or height, moves by it, or stays where it is.
// The sizes at the time of adding are the designed ones.
class WindowGrowth : public QObject
{
public:
    enum Edge { Stays, Moves, Grows };

    // `area` is the widget whose size the growth is measured on.
    explicit WindowGrowth(QWidget* area);

    void add(QWidget* control, Edge horizontal, Edge vertical);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Control
    {
        QPointer<QWidget> widget;
        QRect designed;
        Edge horizontal;
        Edge vertical;
    };
    void apply();

    QWidget* const m_area;
    const QSize m_designed;
    std::vector<Control> m_controls;
};
