/*
 * Draws a horizontal level bar with a numeric label, coloured in up to three stretches split at a
 * warning and a critical threshold. The indicator holds the numbers and the widget reads them
 * afresh at each paint, so a setter only stores a clamped value and asks for a repaint. Either
 * side may go first: the indicator watches the widget through a QPointer, and its destructor
 * clears the widget's plain pointer back.
 */
#include "platform/nslevelindicator.h"

#include "platform/nsapplication.h"

#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform {
namespace {

// Paints the indicator it reads from; owned by Qt (the window, once it takes it).
class LevelBar : public QWidget {
public:
    explicit LevelBar(const NSLevelIndicator* indicator) : source(indicator) {
        setMinimumSize(160, 18);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::NoFocus);
    }
    void forget() { source = nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!source) return;
        QPainter painter(this);
        const QString label = QString::fromStdString(source->text());
        // The room for the label comes from a fixed sample, not from the current text, so the bar
        // keeps its length while the digits change.
        const int textWidth = fontMetrics().horizontalAdvance(QStringLiteral("-000.0 dB")) + 8;
        const QRect bar(0, 3, std::max(10, width() - textWidth), height() - 6);
        painter.fillRect(bar, QColor(40, 44, 52));
        const double span = source->maxValue() - source->minValue();
        // Maps a value linearly to a pixel column. With a range of -60 to 0 and a bar 200 pixels
        // wide, -15 lands 45/60 * 200 = 150 pixels from the left edge.
        const auto position = [&](double at) {
            return bar.left() + static_cast<int>(std::lround((at - source->minValue()) / span * bar.width()));
        };
        const int filled = position(source->doubleValue());
        const int warningAt = position(source->warningValue());
        const int criticalAt = position(source->criticalValue());
        const auto fill = [&](int from, int to, QColor colour) {
            if (to > from) painter.fillRect(QRect(from, bar.top(), to - from, bar.height()), colour);
        };
        // Each stretch ends at the level or at the next threshold, whichever comes first, and an
        // empty one is skipped. With thresholds -12 and -3, a level of -6 gives green up to -12,
        // yellow up to -6 and no red.
        fill(bar.left(), std::min(filled, warningAt), QColor(76, 175, 80));
        fill(warningAt, std::min(filled, criticalAt), QColor(230, 190, 40));
        fill(criticalAt, filled, QColor(220, 60, 50));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(bar.right() + 6, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    }

private:
    const NSLevelIndicator* source;
};

} // namespace

struct NSLevelIndicator::Handle {
    QPointer<LevelBar> bar;
};

std::shared_ptr<NSLevelIndicator> NSLevelIndicator::levelIndicatorWithRange(double minValue, double maxValue,
                                                                            std::string unit) {
    NSApplication::shared(); // Qt's application comes before any widget
    auto indicator = std::shared_ptr<NSLevelIndicator>(new NSLevelIndicator);
    indicator->minimum = minValue;
    // An empty or reversed range becomes one unit wide, so 5 to 5 turns into 5 to 6; painting
    // divides by this span.
    indicator->maximum = maxValue > minValue ? maxValue : minValue + 1;
    // Thresholds at the maximum leave the whole bar green until a caller sets them lower.
    indicator->warning = indicator->maximum;
    indicator->critical = indicator->maximum;
    indicator->value = indicator->minimum;
    indicator->unitText = std::move(unit);
    indicator->handle = std::make_unique<Handle>();
    indicator->handle->bar = new LevelBar(indicator.get());
    return indicator;
}

NSLevelIndicator::~NSLevelIndicator() {
    if (!handle || !handle->bar) return;
    // A bar no window took is ours to delete; a window's lives on with the window, reading nothing.
    if (!handle->bar->parent()) delete handle->bar.data();
    else handle->bar->forget();
}

QWidget* NSLevelIndicator::qtWidget() const { return handle ? handle->bar.data() : nullptr; }

void NSLevelIndicator::setWarningValue(double newValue) {
    warning = std::clamp(newValue, minimum, maximum);
    if (auto* widget = qtWidget()) widget->update();
}

void NSLevelIndicator::setCriticalValue(double newValue) {
    critical = std::clamp(newValue, minimum, maximum);
    if (auto* widget = qtWidget()) widget->update();
}

void NSLevelIndicator::setDoubleValue(double newValue) {
    // NaN fails every comparison and would pass through clamp unchanged, so it is turned into the
    // minimum first.
    const double clamped = std::isnan(newValue) ? minimum : std::clamp(newValue, minimum, maximum);
    if (clamped == value) return;
    value = clamped;
    if (auto* widget = qtWidget()) widget->update();
}

std::string NSLevelIndicator::text() const {
    // Values below the range were clamped to the minimum, so the minimum cannot be told from
    // anything lower. With a range from -60, a level of -75 reads "-inf" and -59.9 reads "-59.9".
    if (value <= minimum) return "-inf " + unitText;
    char number[32];
    std::snprintf(number, sizeof number, "%.1f", value);
    return std::string(number) + " " + unitText;
}

} // namespace platform
