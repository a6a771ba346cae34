// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// Build tool: renders an SVG picture to a square PNG of a given size.
//   kivora-svg-to-png <in.svg> <out.png> <pixels>
// Exits with 1 and a reason on standard error when the SVG does not load,
// the size is not a positive number, or the PNG cannot be written.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {

constexpr int MAX_PIXELS = 4096;

int fail(const QString& why)
{
    std::fprintf(stderr, "kivora-svg-to-png: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return fail(QStringLiteral("usage: kivora-svg-to-png <in.svg> <out.png> <pixels>"));
    const QString in = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    bool ok = false;
    const int pixels = QString::fromLocal8Bit(argv[3]).toInt(&ok);
    if (!ok || pixels <= 0 || pixels > MAX_PIXELS)
        return fail(QStringLiteral("size must be 1 to %1 pixels").arg(MAX_PIXELS));

    // Painting needs no window system; the offscreen platform keeps the tool
    // runnable on a build machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QSvgRenderer svg(in);
    if (!svg.isValid())
        return fail(QStringLiteral("cannot load %1").arg(in));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter, QRectF(0, 0, pixels, pixels));
    }
    if (!image.save(out, "PNG"))
        return fail(QStringLiteral("cannot write %1").arg(out));
    return 0;
}
