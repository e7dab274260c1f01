/*
 * Places child widgets by their base rectangle plus their share of the room beyond the base size.
 * Add records a widget and puts it where the last layout would have; each resize runs Lay, which
 * moves them all when that room has changed.
 */
#include "app/GrowingPanel.h"

#include <QResizeEvent>

TGrowingPanel::TGrowingPanel(int baseWidth, int baseHeight, QWidget* parent)
    : QWidget(parent), base_(baseWidth, baseHeight)
{
    setMinimumSize(base_);
    resize(base_);
}

void TGrowingPanel::Add(QWidget* widget, const TRect& base, const TGrowth& growth, bool ownSize)
{
    placed_.push_back({widget, base, growth, ownSize});
    const TRect at = Grown(base, growth, laidFor_.width(), laidFor_.height());
    if (ownSize)
        widget->move(at.left, at.top);
    else
        widget->setGeometry(at.left, at.top, at.width, at.height);
}

void TGrowingPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Lay();
}

void TGrowingPanel::Lay()
{
    // A base of 800 by 600 shown at 900 by 500 gives 100 by 0: room never counts as negative.
    const QSize extra = (size() - base_).expandedTo(QSize(0, 0));
    if (extra == laidFor_)
        return;
    for (const TPlaced& placed : placed_) {
        // The QPointer turns null when its widget is destroyed elsewhere.
        if (!placed.widget)
            continue;
        const TRect at = Grown(placed.base, placed.growth, extra.width(), extra.height());
        if (placed.ownSize) {
            // Its place may have been moved since (a label centred on its text): the move is relative.
            const TRect before = Grown(placed.base, placed.growth, laidFor_.width(), laidFor_.height());
            placed.widget->move(placed.widget->pos() + QPoint(at.left - before.left, at.top - before.top));
        } else {
            placed.widget->setGeometry(at.left, at.top, at.width, at.height);
        }
    }
    // Set only after the loop, which still needs the old room for the relative moves.
    laidFor_ = extra;
}
