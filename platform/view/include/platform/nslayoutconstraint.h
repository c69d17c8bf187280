// NSLayoutConstraint: a view's edge held at a distance from the same edge of its superview, made
// from the visual format language as far as views here use it:
//
//     container->addSubview(view);
//     view->setTranslatesAutoresizingMaskIntoConstraints(false);
//     container->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat("H:|-[view]-|", 0, {}, {{"view", view}}));
//     container->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat("V:|-[view]-|", 0, {}, {{"view", view}}));
//
// The formats understood: an optional orientation ("H:", the default, or "V:"), then
// "|<gap>[name]<gap>|", "|<gap>[name]" or "[name]<gap>|", where a gap is "-" (the standard
// spacing, 8), "-<number>-" or "-<metric>-" (points), or nothing (0). A view holds the constraints
// of its subviews and applies them when its size changes, when they are added, and on layout()
// (nsview.h). Constraints are immutable; all is [main-thread].
#pragma once

#include "platform/cggeometry.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class NSView;

// The edges a constraint can hold (leading is the left edge, top the upper one).
enum class NSLayoutAttribute { leading, trailing, top, bottom };

// Options of constraintsWithVisualFormat; none is used here (0).
using NSLayoutFormatOptions = unsigned long;

class NSLayoutConstraint {
public:
    // The spacing "-" stands for between a view and its superview's edge.
    static constexpr CGFloat standardSpacing = 8;

    // The constraints format describes, for the views bound by name in views and with the named
    // numbers in metrics. A format that is not understood, or names a view that views lacks, gives
    // none and one log line.
    static std::vector<std::shared_ptr<NSLayoutConstraint>> constraintsWithVisualFormat(
        std::string_view format, NSLayoutFormatOptions options, const std::map<std::string, CGFloat>& metrics,
        const std::map<std::string, std::shared_ptr<NSView>>& views);

    // view's attribute edge lies constant points inside the same edge of view's superview.
    NSLayoutConstraint(std::weak_ptr<NSView> view, NSLayoutAttribute attribute, CGFloat constant);

    std::shared_ptr<NSView> firstItem() const { return item.lock(); }
    NSLayoutAttribute firstAttribute() const { return edge; }
    CGFloat constant() const { return distance; }

private:
    std::weak_ptr<NSView> item;
    NSLayoutAttribute edge;
    CGFloat distance;
};

} // namespace platform
