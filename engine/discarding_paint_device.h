#pragma once

#include <QPaintDevice>

#include <memory>

class QPaintEngine;

// A paint device that takes every drawing command and keeps none, with the metrics of the
// device it stands in for. Painting widgets into it runs their whole paint code (layouts,
// text shaping, their own caches) without filling or recording a single pixel.
class DiscardingPaintDevice : public QPaintDevice {
public:
    explicit DiscardingPaintDevice(const QPaintDevice& like);
    ~DiscardingPaintDevice() override;
    Q_DISABLE_COPY(DiscardingPaintDevice)

    QPaintEngine* paintEngine() const override;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    std::unique_ptr<QPaintEngine> m_engine;
    int m_width;
    int m_height;
    int m_widthMM;
    int m_heightMM;
    int m_depth;
    int m_logicalDpiX;
    int m_logicalDpiY;
    int m_physicalDpiX;
    int m_physicalDpiY;
    qreal m_ratio;
};
