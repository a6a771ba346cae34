// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdlib>
#include <functional>

namespace kivora::test {

using PixelTest = std::function<bool(QRgb)>;

// Within `tolerance` of `colour` on each of red, green and blue.
inline PixelTest near(const QColor& colour, int tolerance = 24)
{
    const QRgb c = colour.rgb();
    return [c, tolerance](QRgb p) {
        return std::abs(qRed(p) - qRed(c)) <= tolerance && std::abs(qGreen(p) - qGreen(c)) <= tolerance &&
               std::abs(qBlue(p) - qBlue(c)) <= tolerance;
    };
}

// Red clearly stronger than green and blue: the leave button's colour.
inline PixelTest reddish()
{
    return [](QRgb p) { return qRed(p) > 150 && qRed(p) > qGreen(p) + 80 && qRed(p) > qBlue(p) + 80; };
}

// Amber: strong red, middling green, little blue.
inline PixelTest amber()
{
    return [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 120 && qGreen(p) < 220 && qBlue(p) < 80; };
}

inline PixelTest brightText()
{
    return [](QRgb p) { return qGray(p) > 180; };
}

// How many pixels inside `area` (clipped to the image) pass the test.
inline int countPixels(const QImage& image, QRect area, const PixelTest& test)
{
    area &= image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// The share of pixels inside `area` that pass the test, from 0 to 1.
inline double shareOfPixels(const QImage& image, QRect area, const PixelTest& test)
{
    area &= image.rect();
    return area.isEmpty() ? 0.0 : double(countPixels(image, area, test)) / (area.width() * area.height());
}

// The smallest rectangle inside `area` holding every pixel that passes the
// test; empty when none does.
inline QRect boundsOf(const QImage& image, QRect area, const PixelTest& test)
{
    area &= image.rect();
    int left = area.right() + 1, right = area.left() - 1, top = area.bottom() + 1, bottom = area.top() - 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(image.pixel(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < left ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The unbroken run of passing pixels through `seed`, along its row or its
// column; empty when the seed itself does not pass.
inline QRect runThrough(const QImage& image, QPoint seed, Qt::Orientation along, const PixelTest& test)
{
    if (!image.rect().contains(seed) || !test(image.pixel(seed)))
        return {};
    const QPoint step = along == Qt::Horizontal ? QPoint(1, 0) : QPoint(0, 1);
    QPoint first = seed, last = seed;
    while (image.rect().contains(first - step) && test(image.pixel(first - step)))
        first -= step;
    while (image.rect().contains(last + step) && test(image.pixel(last + step)))
        last += step;
    return QRect(first, last);
}

} // namespace kivora::test
