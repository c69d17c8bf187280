// SharedParameters: the effect controller's parameter values, shared with its editor's thread.
//
// The controller keeps its values here and sets them on the main thread as before; an open editor
// reads them on its own thread to draw, and edits them from there. Every value is an atomic. An
// edit goes to the host through the component handler (beginEdit / performEdit / endEdit) and sets
// the value here as well, because hosts do not echo a plug-in's own edits back to its controller.
// After every change the open editors are woken through their listeners, which never block.
#pragma once

#include "examples/effect/effectchain.h"
#include "orvanne/iptr.h"
#include "orvanne/mox/editcontroller.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

namespace Orvanne::Examples::Effect {

class SharedParameters {
public:
    // Told after values changed. [any-thread] Implementations never block.
    class Listener {
    public:
        virtual void parametersChanged() = 0;

    protected:
        ~Listener() = default;
    };

    // Every parameter at its default.
    SharedParameters();
    SharedParameters(const SharedParameters&) = delete;
    SharedParameters& operator=(const SharedParameters&) = delete;

    // [any-thread] The normalised value at a table position (0 for a position past the table).
    Mox::ParamValue value(std::size_t index) const;
    // [any-thread] Every value, each read on its own.
    ParameterValues snapshot() const;

    // [main-thread] New values from the host or the controller itself; listeners are told.
    void set(std::size_t index, Mox::ParamValue value);
    void assign(const ParameterValues& values);

    // [main-thread] The host's handler (null to forget it); the only place the controller keeps it.
    void attachHandler(Mox::IComponentHandler* handler);
    // [any-thread] The handler, held for the caller so it can be called without any lock.
    IPtr<Mox::IComponentHandler> handler() const;

    // [any-thread; the editor's thread] One gesture on a parameter. performEdit clamps the value to
    // 0..1, keeps it, tells the host and the listeners. Without a handler only the value changes.
    void beginEdit(std::size_t index);
    void performEdit(std::size_t index, Mox::ParamValue value);
    void endEdit(std::size_t index);

    // [main-thread] A listener is told of changes from addListener until removeListener returns.
    void addListener(Listener* listener);
    void removeListener(Listener* listener);

private:
    void tellListeners();

    std::array<std::atomic<Mox::ParamValue>, parameterCount> values;
    mutable std::mutex mutex; // guards componentHandler and listeners
    IPtr<Mox::IComponentHandler> componentHandler;
    std::vector<Listener*> listeners;
};

} // namespace Orvanne::Examples::Effect
