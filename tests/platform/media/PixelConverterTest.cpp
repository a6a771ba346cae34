// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "platform/media/PixelConverter.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <vector>

using namespace kivora::media;

namespace {

// A flat picture in libav's planar layout, its lines wider than the picture.
struct FlatPicture {
    // The three values lie far apart, so a plane that was swapped with another or written over
    // differs by more than the tolerance of 2 in firstWrong.
    static constexpr int Y = 200, U = 60, V = 180;
    int width, height, stride;
    std::vector<std::uint8_t> y, u, v;
    // Chroma planes get the full stride and height too, more than 4:2:0 needs, so odd sizes need
    // no rounding here: 17x9 gives a stride of 33 and 297 bytes for each plane.
    FlatPicture(int w, int h)
        : width(w),
          height(h),
          stride(w + 16),
          y(std::size_t(stride) * h, Y),
          u(std::size_t(stride) * h, U),
          v(std::size_t(stride) * h, V)
    {}
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    // Points planes into this object's own vectors, so it has to run before the arrays are passed
    // on, and again on a copy, whose pointers would still lead to the original. The fourth entry
    // stays null, as YUV420P has three planes.
    void lay()
    {
        planes[0] = y.data(), planes[1] = u.data(), planes[2] = v.data();
        strides[0] = strides[1] = strides[2] = stride;
    }
};

// The first pixel of each plane that is not near its value, or -1.
int firstWrong(const VideoFrame& frame, int plane, int value)
{
    const int w = plane ? frame.chromaWidth() : frame.width();
    const int h = plane ? frame.chromaHeight() : frame.height();
    // Walks the plane as one run of w * h bytes, which relies on the frame's lines being packed
    // without padding.
    for (int i = 0; i < w * h; ++i)
        if (std::abs(frame.plane(plane)[i] - value) > 2)
            return i;
    return -1;
}

} // namespace

// Narrow pictures once came out with their chroma overwritten, libswscale
// writing past the lines of packed planes.
TEST(PixelConverter, PicturesOfAnyWidthComeOutWhole)
{
    // One converter serves every size in turn, so anything it keeps from one conversion has to
    // suit the next, different one.
    PixelConverter converter;
    for (const auto& [w, h] : {std::pair{64, 48}, std::pair{17, 9}, std::pair{2, 2}})
        for (int outWidth = 2; outWidth <= 40; ++outWidth)
            for (const int outHeight : {2, 3, 17, 48}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " -> " << outWidth << "x" << outHeight);
                FlatPicture picture(w, h);
                picture.lay();
                // A flat picture stays flat however it is scaled, so each output sample has a
                // known value at every size.
                const VideoFrame out =
                    converter.toI420(picture.planes, picture.strides, AV_PIX_FMT_YUV420P, w, h, outWidth, outHeight);
                ASSERT_FALSE(out.isNull());
                ASSERT_EQ(out.width(), outWidth);
                ASSERT_EQ(out.height(), outHeight);
                EXPECT_EQ(firstWrong(out, 0, FlatPicture::Y), -1);
                EXPECT_EQ(firstWrong(out, 1, FlatPicture::U), -1);
                EXPECT_EQ(firstWrong(out, 2, FlatPicture::V), -1);
            }
}

TEST(PixelConverter, ImagesOfAnyWidthHaveEveryPixel)
{
    PixelConverter converter;
    std::vector<int> widths;
    for (int w = 1; w <= 40; ++w)
        widths.push_back(w);
    // Beyond the narrow widths, 320 and 640 are multiples of 16 while 322 and 854 are not.
    widths.insert(widths.end(), {320, 322, 640, 854});
    for (const int w : widths)
        for (const int h : {1, 2, 5}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            VideoFrame frame(w, h);
            std::fill(frame.plane(0), frame.plane(0) + w * h, std::uint8_t(FlatPicture::Y));
            // Chroma of 128 is neutral, so each pixel comes out gray and qGray depends on the luma
            // alone.
            std::fill(frame.plane(1), frame.plane(1) + frame.chromaWidth() * frame.chromaHeight(), std::uint8_t(128));
            std::fill(frame.plane(2), frame.plane(2) + frame.chromaWidth() * frame.chromaHeight(), std::uint8_t(128));
            const QImage image = converter.toImage(frame);
            ASSERT_EQ(image.size(), QSize(w, h));
            // Limited-range 200 is full-range gray 213.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_NEAR(qGray(image.pixel(x, y)), 213, 4) << x << "," << y;
        }
}
