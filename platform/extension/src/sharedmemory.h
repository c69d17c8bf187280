// Memory shared by a host and an extension's process for the render call: an anonymous memory
// file (memfd) mapped into both. The host makes it, fixes its size with seals (so that the
// extension can neither shrink it under the host's feet nor grow it), and hands its descriptor
// over the control channel; the extension maps what it was given after checking size and seals.
#pragma once

#include "uniquefd.h"

#include <cstddef>
#include <optional>
#include <string>

namespace platform::ipc {

class SharedMemory {
public:
    // size bytes of zeros, sealed against resizing; nothing, with problem, when the system
    // refuses. [any-thread]
    static std::optional<SharedMemory> create(std::size_t size, const char* name, std::string& problem);
    // Maps memory made by create in another process; nothing, with problem, when it is not
    // exactly size bytes or not sealed against shrinking. [any-thread]
    static std::optional<SharedMemory> map(UniqueFd memory, std::size_t size, std::string& problem);

    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    ~SharedMemory();

    void* data() const { return address; }
    std::size_t size() const { return length; }
    // The memory file, to hand to the other process.
    int descriptor() const { return file.get(); }

private:
    SharedMemory(UniqueFd file, void* address, std::size_t length)
        : file(std::move(file)), address(address), length(length) {}

    UniqueFd file;
    void* address = nullptr;
    std::size_t length = 0;
};

} // namespace platform::ipc
