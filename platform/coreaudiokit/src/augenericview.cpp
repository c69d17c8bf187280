/*
 * Keeps one parameter panel, held in a scroll area, in step with the audio unit. Notifications
 * raise flags, here or in the panel's mailbox, and a main-thread timer calls showChanges(), which
 * either swaps the panel for a new tree or lets it show the posted values. The constructor builds
 * a panel before the timer starts, so the other methods find one.
 */
#include "platform/augenericview.h"

#include "parameterpanel.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace platform {
namespace {

constexpr const char* parameterTreeKey = "parameterTree";
// Integer division gives 16 ms, a little under 1/60 s.
constexpr int pickUpIntervalMs = 1000 / 60;

} // namespace

AUGenericView::AUGenericView(std::shared_ptr<AUAudioUnit> audioUnit, QWidget* parent)
    : QWidget(parent), unit(std::move(audioUnit)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("parameterScrollArea"));
    scrollArea->setWidgetResizable(true);
    layout->addWidget(scrollArea);

    if (unit) {
        treeObserver = unit->addObserver(parameterTreeKey,
                                         [replaced = treeReplaced](const std::string&, NSKeyValueChangeTiming timing) {
                                             if (timing == NSKeyValueChangeTiming::didChange) replaced->store(true);
                                         });
    }
    // Built after the observer is added: a tree replaced in between raises the flag and costs one
    // more rebuild instead of going unnoticed.
    rebuild();

    timer = new QTimer(this);
    timer->setInterval(pickUpIntervalMs);
    QObject::connect(timer, &QTimer::timeout, this, [this] { showChanges(); });
    timer->start();
}

AUGenericView::~AUGenericView() {
    if (unit) unit->removeObserver(treeObserver);
    if (panel) panel->detach();
}

void AUGenericView::rebuild() {
    if (panel) {
        panel->detach();
        // Later, not now: the old panel's control may be the one whose edit led here.
        scrollArea->takeWidget();
        panel->deleteLater();
    }
    const auto tree = unit ? unit->parameterTree() : nullptr;
    panel = new genericview::ParameterPanel(tree, unit ? QStringLiteral("This audio unit has no parameters.")
                                                       : QStringLiteral("No audio unit."));
    scrollArea->setWidget(panel);
}

void AUGenericView::showChanges() {
    // Cleared before rebuild() reads the tree, so a replacement posted meanwhile stays pending for
    // the next call.
    if (treeReplaced->exchange(false)) {
        rebuild();
        return;
    }
    panel->showChanges();
}

QSize AUGenericView::preferredSize() const {
    const QSize content = panel->sizeHint();
    const int frame = 2 * scrollArea->frameWidth();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrollArea);
    // The width leaves room for the vertical bar needed when the height is cut: content of 400 x
    // 900 with frame 2 and bar 15 gives 417 x 700.
    return {std::clamp(content.width() + frame + scrollBar, 320, 1000),
            std::clamp(content.height() + frame, 120, 700)};
}

} // namespace platform
