// Calls into the plug-in's code, with whatever the plug-in throws contained at the call.
//
// The plug-in is C++ and every call into it is a plain (virtual or exported) function call, so an
// exception it lets out would travel on into the host and end the process. Each call of plug-in
// code therefore goes through one of these, and an exception is that call's failure:
//
//     const ResultCode saved =
//         callPlugin("IComponent::saveState", resultInternalError, [&] { return component->saveState(stream); });
//
//   callPlugin     off the render thread: one log line ("plug-in misbehaving: IComponent::saveState
//                  threw std::runtime_error: ...") and the failure value;
//   tryCallPlugin  on the render thread: no log, and nothing allocated or locked here; it answers
//                  false and the caller counts the failure, to be logged later from another thread.
//
// An exception that a thread's cancellation throws (it unwinds the thread, it is no failure) goes
// on. queryInterface, addRef and release are not wrapped: they are the component model's own
// plumbing, called through IPtr and FUnknownPtr.
#pragma once

#include <cxxabi.h>

#include <type_traits>
#include <utility>

namespace Orvanne::Mox {

// Writes the log line for the exception being handled, which the plug-in threw out of `what`
// ("IComponent::saveState"). A call that keeps throwing is logged the 1st, 10th, 100th, ... time,
// so a host asking many times does not flood the log. Only from inside a catch block. [any-thread,
// never the render thread]
void logPluginException(const char* what) noexcept;

// [any-thread, never the render thread] call(), or failure when it throws (logged).
template <class Call, class Result = std::invoke_result_t<Call&>>
Result callPlugin(const char* what, std::type_identity_t<Result> failure, Call&& call) {
    try {
        return call();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        logPluginException(what);
        return failure;
    }
}

// [render-thread] Stores call()'s answer in result and answers true; false, with result as it was,
// when it throws. Never allocates, locks or logs (the plug-in's own throw is its business).
template <class Call, class Result>
bool tryCallPlugin(Call&& call, Result& result) {
    try {
        result = call();
        return true;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        return false;
    }
}

} // namespace Orvanne::Mox
