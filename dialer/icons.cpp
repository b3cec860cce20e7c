/*
 * Paints the dialer's icons at run time. Painted makes a transparent square pixmap, hands an
 * antialiased painter and the side length to a drawing function and wraps the result in a QIcon.
 * Each public function passes a lambda that draws in fractions of the side, so its shapes scale
 * with the size it asks for; TrayIcon asks for 64 pixels, the others for 24.
 */
#include "dialer/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace dialer {

namespace {

template <typename Paint>
QIcon Painted(int size, Paint paint)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, qreal(size));
    // The painter is ended so that its drawing is finished before the pixmap goes into the icon.
    painter.end();
    return QIcon(pixmap);
}

// Draws one filled outline with no pen, in fractions of s from the painter's current origin, so a
// translated painter places it anywhere.
void Handset(QPainter &p, qreal s, const QColor &color)
{
    // A classic handset: two ear/mouth pieces joined by a bent grip.
    QPainterPath path;
    path.moveTo(0.22 * s, 0.18 * s);
    path.cubicTo(0.10 * s, 0.30 * s, 0.20 * s, 0.62 * s, 0.42 * s, 0.80 * s);
    path.cubicTo(0.55 * s, 0.90 * s, 0.72 * s, 0.92 * s, 0.82 * s, 0.80 * s);
    path.lineTo(0.68 * s, 0.64 * s);
    path.cubicTo(0.62 * s, 0.70 * s, 0.56 * s, 0.70 * s, 0.50 * s, 0.64 * s);
    path.cubicTo(0.42 * s, 0.56 * s, 0.36 * s, 0.48 * s, 0.34 * s, 0.42 * s);
    path.cubicTo(0.30 * s, 0.36 * s, 0.32 * s, 0.32 * s, 0.38 * s, 0.28 * s);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(path);
}

} // namespace

QIcon TrayIcon()
{
    return Painted(64, [](QPainter &p, qreal s) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1f, 0x5f, 0xa8));
        p.drawEllipse(QRectF(2, 2, s - 4, s - 4));
        // A square of 0.76 of the side, moved in by 0.12 on both axes, centres the handset on the
        // disc, since 0.12 + 0.76 + 0.12 = 1; at 64 pixels the offset is about 7.7 and the side
        // about 48.6.
        p.translate(s * 0.12, s * 0.12);
        Handset(p, s * 0.76, Qt::white);
    });
}

QIcon OptionsIcon()
{
    return Painted(24, [](QPainter &p, qreal s) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x40, 0x40, 0x40));
        // Three bars 0.10 high start 0.24 apart, at 0.22, 0.46 and 0.70 of the side; at 24 pixels
        // those are 5.28, 11.04 and 16.8.
        for (int i = 0; i < 3; ++i)
            p.drawRoundedRect(QRectF(0.15 * s, (0.22 + 0.24 * i) * s, 0.70 * s, 0.10 * s), 1, 1);
    });
}

QIcon PasteIcon()
{
    return Painted(24, [](QPainter &p, qreal s) {
        p.setPen(QPen(QColor(0x60, 0x45, 0x20), 1.5));
        p.setBrush(QColor(0xc8, 0xa0, 0x60));
        p.drawRoundedRect(QRectF(0.18 * s, 0.14 * s, 0.64 * s, 0.76 * s), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(0.30 * s, 0.28 * s, 0.40 * s, 0.52 * s));
        p.setBrush(QColor(0x90, 0x90, 0x90));
        p.drawRoundedRect(QRectF(0.36 * s, 0.08 * s, 0.28 * s, 0.12 * s), 1, 1);
    });
}

QIcon FunctionIcon()
{
    return Painted(24, [](QPainter &p, qreal s) {
        QFont font = p.font();
        font.setBold(true);
        // The letter is 80 percent of the side high, cut to a whole pixel: 24 × 0.8 = 19.2 gives
        // 19.
        font.setPixelSize(int(s * 0.8));
        p.setFont(font);
        p.setPen(QColor(0x1f, 0x5f, 0xa8));
        p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QStringLiteral("F"));
    });
}

} // namespace dialer
