#pragma once

#include <QImage>

class QVideoFrame;

// The picture of a decoded frame as an RGB image. The planar YUV formats GStreamer hands
// out are converted here on the CPU: QVideoFrame::toImage() of Qt 6.4 goes through a GPU
// path that blocks the pipeline where no GPU context can be made (a virtual display).
QImage videoFrameToImage(const QVideoFrame& frame);
