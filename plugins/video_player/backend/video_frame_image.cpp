/*
 * Turns a decoded frame into an image. Invalid frames end at once, formats neither converted here
 * nor known to QImage go to toImage(), and the rest are mapped, read and unmapped. A null image
 * means no picture, which the view shows as plain black.
 */
#include "video_frame_image.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>

namespace {

// Saturates, because a plain cast would wrap: y=81, u=90, v=240 gives a blue of -1, which must
// become 0 and not 255.
inline uchar clampByte(int value) { return uchar(std::clamp(value, 0, 255)); }

// BT.601 limited range, the usual form of H.264 material.
inline QRgb yuvToRgb(int y, int u, int v)
{
    // The factors are scaled by 256, and the 128 added before the shift by 8 rounds to nearest.
    // With u=v=128, y=16 gives 128 >> 8 = 0 and y=235 gives (219 * 298 + 128) >> 8 = 255.
    const int c = (y - 16) * 298;
    const int d = u - 128;
    const int e = v - 128;
    return qRgb(clampByte((c + 409 * e + 128) >> 8), clampByte((c - 100 * d - 208 * e + 128) >> 8),
                clampByte((c + 516 * d + 128) >> 8));
}

// `uPlane`/`vPlane` with `chromaStep` bytes between samples (1 planar, 2 interleaved).
QImage convertYuv420(const QVideoFrame& frame, const uchar* yPlane, int yStride, const uchar* uPlane,
                     const uchar* vPlane, int chromaStride, int chromaStep)
{
    const int width = frame.width();
    const int height = frame.height();
    QImage image(width, height, QImage::Format_RGB32);
    for (int row = 0; row < height; ++row) {
        const uchar* yLine = yPlane + row * yStride;
        // Two picture rows share one chroma row: rows 4 and 5 both read chroma row 2.
        const uchar* uLine = uPlane + (row / 2) * chromaStride;
        const uchar* vLine = vPlane + (row / 2) * chromaStride;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int col = 0; col < width; ++col) {
            // Halving comes first, so that with step 2 columns 4 and 5 both give offset 4, the
            // start of their pair.
            const int chroma = (col / 2) * chromaStep;
            out[col] = yuvToRgb(yLine[col], uLine[chroma], vLine[chroma]);
        }
    }
    return image;
}

}  // namespace

QImage videoFrameToImage(const QVideoFrame& source)
{
    if (!source.isValid()) {
        return {};
    }
    QVideoFrame frame(source);
    const QVideoFrameFormat::PixelFormat format = frame.pixelFormat();
    const QImage::Format imageFormat = QVideoFrameFormat::imageFormatFromPixelFormat(format);
    const bool planar = format == QVideoFrameFormat::Format_YUV420P || format == QVideoFrameFormat::Format_YV12 ||
                        format == QVideoFrameFormat::Format_NV12 || format == QVideoFrameFormat::Format_NV21;
    if (!planar && imageFormat == QImage::Format_Invalid) {
        return frame.toImage();  // rare formats: the toolkit's own conversion
    }
    if (!frame.map(QVideoFrame::ReadOnly)) {
        return {};
    }
    QImage image;
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P:
        image = convertYuv420(frame, frame.bits(0), frame.bytesPerLine(0), frame.bits(1), frame.bits(2),
                              frame.bytesPerLine(1), 1);
        break;
    case QVideoFrameFormat::Format_YV12:
        // YV12 stores V before U, so plane 2 is passed as U.
        image = convertYuv420(frame, frame.bits(0), frame.bytesPerLine(0), frame.bits(2), frame.bits(1),
                              frame.bytesPerLine(1), 1);
        break;
    case QVideoFrameFormat::Format_NV12:
        image = convertYuv420(frame, frame.bits(0), frame.bytesPerLine(0), frame.bits(1), frame.bits(1) + 1,
                              frame.bytesPerLine(1), 2);
        break;
    case QVideoFrameFormat::Format_NV21:
        image = convertYuv420(frame, frame.bits(0), frame.bytesPerLine(0), frame.bits(1) + 1, frame.bits(1),
                              frame.bytesPerLine(1), 2);
        break;
    default:
        // This QImage only wraps the mapped memory, so copy() must detach it before unmap().
        image = QImage(frame.bits(0), frame.width(), frame.height(), frame.bytesPerLine(0), imageFormat).copy();
        break;
    }
    frame.unmap();
    return image;
}
