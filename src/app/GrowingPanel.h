#pragma once

#include "delivery/control/WindowGeometry.h"

#include <QPointer>
#include <QWidget>

#include <vector>

// The window's panel: never smaller than the size its controls were placed for (a smaller window
// scrolls it), and beyond that size each control's edges take their share of the extra room.
class TGrowingPanel : public QWidget {
    Q_OBJECT

public:
    TGrowingPanel(int baseWidth, int baseHeight, QWidget* parent = nullptr);

    // `widget` at `base` in a panel of the base size. A control of its own size (a caption) keeps the
    // size and place it has, moved by what its top-left edge gains.
    void Add(QWidget* widget, const TRect& base, const TGrowth& growth, bool ownSize = false);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct TPlaced {
        QPointer<QWidget> widget;
        TRect base;
        TGrowth growth;
        bool ownSize;
    };
    void Lay();

    QSize base_;
    // The extra room the controls were last laid out for.
    QSize laidFor_;
    std::vector<TPlaced> placed_;
};
