/*
 * Stands in for a real paint device and throws away whatever is painted. A QPainter opened on it
 * gets its engine from paintEngine() and its size, resolution and scale from metric(), so layout
 * and text shaping work with the numbers of the copied device. The engine accepts each primitive
 * in an empty override.
 */
#include "discarding_paint_device.h"

#include <QPaintEngine>

namespace {

// Claims every feature, so QPainter hands it the primitives as they are instead of
// breaking them down into paths and images first.
class DiscardingPaintEngine : public QPaintEngine {
public:
    DiscardingPaintEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    // QPainter refuses to start on an engine that returns false here, and the paint code under it
    // would then not run as usual.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    // The integer overloads are overridden too, because the base class versions convert the shapes
    // to floating point first.
    void drawRects(const QRect*, int) override {}
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF&, const QTextItem&) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    Type type() const override { return QPaintEngine::User; }
};

}  // namespace

// The metrics are read once and `like` is not kept, so a later resize or change of screen is not
// followed.
DiscardingPaintDevice::DiscardingPaintDevice(const QPaintDevice& like)
    : m_engine(std::make_unique<DiscardingPaintEngine>()), m_width(like.width()), m_height(like.height()),
      m_widthMM(like.widthMM()), m_heightMM(like.heightMM()), m_depth(like.depth()), m_logicalDpiX(like.logicalDpiX()),
      m_logicalDpiY(like.logicalDpiY()), m_physicalDpiX(like.physicalDpiX()), m_physicalDpiY(like.physicalDpiY()),
      m_ratio(like.devicePixelRatio())
{
}

// Defined here because unique_ptr needs the complete QPaintEngine to delete it, and the header
// only forward-declares it.
DiscardingPaintDevice::~DiscardingPaintDevice() = default;

QPaintEngine* DiscardingPaintDevice::paintEngine() const { return m_engine.get(); }

int DiscardingPaintDevice::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth: return m_width;
    case PdmHeight: return m_height;
    case PdmWidthMM: return m_widthMM;
    case PdmHeightMM: return m_heightMM;
    case PdmNumColors: return 0;  // not a palette device
    case PdmDepth: return m_depth;
    case PdmDpiX: return m_logicalDpiX;
    case PdmDpiY: return m_logicalDpiY;
    case PdmPhysicalDpiX: return m_physicalDpiX;
    case PdmPhysicalDpiY: return m_physicalDpiY;
    case PdmDevicePixelRatio: return qRound(m_ratio);
    // Carries the fraction that the rounded ratio above loses: 1.5 gives 2 there, but 1.5 * 65536
    // = 98304 here.
    case PdmDevicePixelRatioScaled: return qRound(m_ratio * devicePixelRatioFScale());
    }
    return QPaintDevice::metric(metric);
}
