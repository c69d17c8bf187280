// NSLevelIndicator: a horizontal level bar (a painted Qt widget), as a window shows an output meter:
// the part up to doubleValue is filled, green below warningValue, yellow up to criticalValue and
// red above, with the value's text beside it. A window shows it once added
// (NSWindow::addLevelIndicator). All is [main-thread], with an NSApplication made.
#pragma once

#include "platform/nsobject.h"

#include <memory>
#include <string>

class QWidget;

namespace platform {

class NSLevelIndicator : public NSObject, public std::enable_shared_from_this<NSLevelIndicator> {
public:
    // A bar from minValue to maxValue (at minValue at first); the text is the value with unit
    // after it ("-12.3 dB"), or "-inf <unit>" at or below minValue.
    static std::shared_ptr<NSLevelIndicator> levelIndicatorWithRange(double minValue, double maxValue, std::string unit);
    ~NSLevelIndicator() override;

    double minValue() const { return minimum; }
    double maxValue() const { return maximum; }
    double warningValue() const { return warning; }
    void setWarningValue(double value);
    double criticalValue() const { return critical; }
    void setCriticalValue(double value);
    // Clamped to minValue..maxValue; not a number counts as minValue.
    double doubleValue() const { return value; }
    void setDoubleValue(double value);
    // What the bar says beside it.
    std::string text() const;

    // [test seam] The Qt widget; null once the window that showed it went.
    QWidget* qtWidget() const;

private:
    NSLevelIndicator() = default;

    struct Handle; // the widget: ours until a window takes it, then the window's
    std::unique_ptr<Handle> handle;
    double minimum = 0;
    double maximum = 1;
    double warning = 0;
    double critical = 0;
    double value = 0;
    std::string unitText;
};

} // namespace platform
