/*
 * Paints a red disc with a white exclamation mark onto a copy of every size the icon offers and
 * gathers the copies in a new icon; an icon that lists no sizes gives an empty one.
 */
#include "app/FailureIcon.h"

#include <QPainter>
#include <QPixmap>

QIcon FailureIcon(const QIcon& icon)
{
    QIcon marked;
    for (const QSize& size : icon.availableSizes()) {
        QPixmap pixmap = icon.pixmap(size);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half the icon's width but at least 6: a 16 pixel icon gets a mark of 8, a 10 pixel one
        // 6.
        const int side = std::max(6, size.width() / 2);
        const QRectF mark(size.width() - side, size.height() - side, side, side);
        painter.setPen(QPen(Qt::white, std::max(1.0, side / 8.0)));
        painter.setBrush(QColor(0xd0, 0x21, 0x21));
        painter.drawEllipse(mark.adjusted(0.5, 0.5, -0.5, -0.5));
        // An exclamation mark, drawn so that no font is needed at 16 pixels.
        const qreal x = mark.center().x();
        const qreal stroke = std::max(1.5, side / 7.0);
        painter.setPen(QPen(Qt::white, stroke, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(x, mark.top() + side * 0.22), QPointF(x, mark.top() + side * 0.58));
        painter.drawPoint(QPointF(x, mark.top() + side * 0.76));
        // The painter has to let go of the pixmap before it is copied into the icon.
        painter.end();
        marked.addPixmap(pixmap);
    }
    return marked;
}
