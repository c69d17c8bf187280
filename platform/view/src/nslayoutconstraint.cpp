/*
 * Turns one visual format string into at most two constraints, each tying a view's edge to its
 * superview's. A reader consumes the string from the front while the parser asks for orientation,
 * gap, view name and gap in that order. Anything unexpected is logged and gives an empty result,
 * never a partial one.
 */
#include "platform/nslayoutconstraint.h"

#include "platform/nslog.h"
#include "platform/nsview.h"

#include <cctype>
#include <charconv>
#include <optional>

namespace platform {
namespace {

// Reads the visual format one piece at a time.
class FormatReader {
public:
    // Keeps a view of format and a reference to metrics, so both must outlive the reader.
    FormatReader(std::string_view format, const std::map<std::string, CGFloat>& metrics)
        : rest(format), metrics(metrics) {}

    bool atEnd() const { return rest.empty(); }
    // Consumes piece only on a match; a failed take leaves the text as it was, so another piece
    // can be tried.
    bool take(std::string_view piece) {
        if (!rest.starts_with(piece)) return false;
        rest.remove_prefix(piece.size());
        return true;
    }
    // A gap: "-" (standard), "-<number>-", "-<metric>-", or nothing (0). Nothing when it is
    // malformed.
    std::optional<CGFloat> gap() {
        if (!take("-")) return CGFloat{0};
        // "-[" and "-|" are standard gaps; "-20-" and "-margin-" say their own.
        if (rest.empty() || rest.front() == '[' || rest.front() == '|') return NSLayoutConstraint::standardSpacing;
        const auto end = rest.find('-');
        // "-20[view]" ends up here: the gap is opened but no second dash closes it.
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view text = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        double value = 0;
        const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be a number: "20" gives 20, while "20pt" stops early and is looked
        // up as a metric. A number wins over a metric of the same name.
        if (error == std::errc() && at == text.data() + text.size()) return value;
        if (const auto metric = metrics.find(std::string(text)); metric != metrics.end()) return metric->second;
        return std::nullopt;
    }
    // "[name]": the name; empty when there is none.
    std::string viewName() {
        if (!take("[")) return {};
        const auto end = rest.find(']');
        if (end == std::string_view::npos) return {};
        std::string name(rest.substr(0, end));
        rest.remove_prefix(end + 1);
        return name;
    }
    bool startsWith(char c) const { return !rest.empty() && rest.front() == c; }

private:
    std::string_view rest;
    const std::map<std::string, CGFloat>& metrics;
};

std::vector<std::shared_ptr<NSLayoutConstraint>> refuse(std::string_view format, const char* why) {
    NSLog("NSLayoutConstraint: the visual format \"%@\" is refused: %@", std::string(format), why);
    return {};
}

} // namespace

// The view is held weakly, so a constraint does not keep it alive and firstItem() is null once it
// is gone.
NSLayoutConstraint::NSLayoutConstraint(std::weak_ptr<NSView> view, NSLayoutAttribute attribute, CGFloat constant)
    : item(std::move(view)), edge(attribute), distance(constant) {}

std::vector<std::shared_ptr<NSLayoutConstraint>> NSLayoutConstraint::constraintsWithVisualFormat(
    std::string_view format, NSLayoutFormatOptions, const std::map<std::string, CGFloat>& metrics,
    const std::map<std::string, std::shared_ptr<NSView>>& views) {
    FormatReader reader(format, metrics);
    bool vertical = false;
    if (reader.take("V:")) vertical = true;
    else reader.take("H:");
    const NSLayoutAttribute before = vertical ? NSLayoutAttribute::top : NSLayoutAttribute::leading;
    const NSLayoutAttribute after = vertical ? NSLayoutAttribute::bottom : NSLayoutAttribute::trailing;

    // Empty means the format does not mention this edge, which differs from a gap of 0: "|[view]"
    // holds the leading edge at 0.
    std::optional<CGFloat> leadingGap;
    if (reader.take("|")) {
        leadingGap = reader.gap();
        if (!leadingGap) return refuse(format, "a gap is neither a number nor a metric");
    }
    if (!reader.startsWith('[')) return refuse(format, "it names no view");
    const std::string name = reader.viewName();
    const auto view = views.find(name);
    if (name.empty() || view == views.end() || !view->second) return refuse(format, "a view it names is not given");

    std::optional<CGFloat> trailingGap;
    if (!reader.atEnd()) {
        trailingGap = reader.gap();
        if (!trailingGap) return refuse(format, "a gap is neither a number nor a metric");
        // "|-[a]-[b]-|" is refused here, as the gap after a is followed by "[" and not "|".
        if (!reader.take("|")) return refuse(format, "only one view and its superview's edges are understood");
    }
    if (!reader.atEnd()) return refuse(format, "it goes on after the superview's edge");
    if (!leadingGap && !trailingGap) return refuse(format, "it ties the view to no edge of its superview");

    // "H:|-20-[view]-|" gives leading 20 and trailing 8; in a superview 100 wide the view then
    // lies at 20 with width 72.
    std::vector<std::shared_ptr<NSLayoutConstraint>> constraints;
    if (leadingGap) constraints.push_back(std::make_shared<NSLayoutConstraint>(view->second, before, *leadingGap));
    if (trailingGap) constraints.push_back(std::make_shared<NSLayoutConstraint>(view->second, after, *trailingGap));
    return constraints;
}

} // namespace platform
