#include "examples/effect/editor/effecteditor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace Orvanne::Examples::Effect {
namespace {

constexpr const char* platformType = "NSView";

ViewRect rectOf(EditorSize size) { return {0, 0, size.width, size.height}; }

} // namespace

IPlugView* EffectEditor::create(std::shared_ptr<SharedParameters> parameters) {
    if (!parameters) return nullptr;
    return new EffectEditor(std::move(parameters));
}

EffectEditor::EffectEditor(std::shared_ptr<SharedParameters> parameters) : parameters(std::move(parameters)) {}

EffectEditor::~EffectEditor() {
    // A host that releases an attached view still gets its window closed before its own goes.
    window.reset();
    std::lock_guard lock(frameMutex);
    frame = nullptr;
}

// ---- IPlugView

ResultCode EffectEditor::supportsPlatformType(const char* type) {
    if (!type) return resultInvalidArgument;
    return std::strcmp(type, platformType) == 0 ? resultOk : resultFalse;
}

ResultCode EffectEditor::attachToParent(void* parent, const char* type) {
    if (!parent || !type) return resultInvalidArgument;
    if (std::strcmp(type, platformType) != 0 || window) return resultFalse;
    // On this platform the "NSView" handle is the X window id itself.
    const auto parentWindow = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(parent));
    return EditorWindow::open(parentWindow, size, parameters, *this, window);
}

ResultCode EffectEditor::detachFromParent() {
    if (!window) return resultFalse;
    size = window->size();
    window.reset();
    return resultOk;
}

ResultCode EffectEditor::onWheel(float) { return resultFalse; }

ResultCode EffectEditor::onKeyDown(char16_t, int16, int16) { return resultFalse; }

ResultCode EffectEditor::onKeyUp(char16_t, int16, int16) { return resultFalse; }

ResultCode EffectEditor::querySize(ViewRect* out) {
    if (!out) return resultInvalidArgument;
    *out = rectOf(window ? window->size() : size);
    return resultOk;
}

ResultCode EffectEditor::applySize(ViewRect* newSize) {
    if (!newSize) return resultInvalidArgument;
    // In 64 bits: a host's rectangle may span more than 32 bits hold.
    const std::int64_t width = std::int64_t{newSize->right} - newSize->left;
    const std::int64_t height = std::int64_t{newSize->bottom} - newSize->top;
    if (width <= 0 || height <= 0) return resultInvalidArgument;
    size = clampedEditorSize({static_cast<int32>(std::min<std::int64_t>(width, maximumEditorSize.width)),
                              static_cast<int32>(std::min<std::int64_t>(height, maximumEditorSize.height))});
    if (window) window->resize(size);
    return resultOk;
}

ResultCode EffectEditor::onFocus(TBool) { return resultOk; }

ResultCode EffectEditor::setPlugFrame(IPlugFrame* newFrame) {
    IPtr<IPlugFrame> next = IPtr<IPlugFrame>::shared(newFrame);
    {
        std::lock_guard lock(frameMutex);
        std::swap(frame, next);
    }
    return resultOk; // the old frame is released here, outside the lock
}

std::string EffectEditor::shownText(std::size_t parameter) const {
    if (!window) return {};
    for (std::size_t i = 0; i < editorControls.size(); ++i) {
        if (editorControls[i].parameter == parameter) return window->shownText(i);
    }
    return {};
}

// ---- editor thread

void EffectEditor::requestSize(EditorSize wanted) {
    IPtr<IPlugFrame> host;
    {
        std::lock_guard lock(frameMutex);
        host = frame;
    }
    if (!host) return;
    // The host answers with applySize once it has resized its window (or refuses).
    ViewRect rect = rectOf(wanted);
    host->resizeView(this, &rect);
}

} // namespace Orvanne::Examples::Effect
