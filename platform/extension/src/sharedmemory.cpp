/*
 * Makes or accepts a memory file of fixed size and maps it for reading and writing. Both create
 * and map hold the descriptor in a UniqueFd from the start, so each early return closes it, and
 * only a finished mapping becomes a SharedMemory. That object then owns descriptor and mapping
 * together and gives up both when moved from.
 */
#include "sharedmemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform::ipc {
namespace {

// F_SEAL_SEAL stops further seals from being added. Writing is left unsealed because both sides
// map the memory writable.
constexpr int requiredSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

// Reads errno, so it must run before another call can change it.
std::string systemText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

} // namespace

std::optional<SharedMemory> SharedMemory::create(std::size_t size, const char* name, std::string& problem) {
    if (size == 0) {
        problem = "shared memory of 0 bytes";
        return std::nullopt;
    }
    // Without MFD_ALLOW_SEALING the seals below would be refused.
    UniqueFd file(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!file) {
        problem = systemText("no shared memory");
        return std::nullopt;
    }
    // The size must be set first: once F_SEAL_GROW is on, the empty file could no longer be
    // extended.
    if (::ftruncate(file.get(), static_cast<off_t>(size)) != 0 || ::fcntl(file.get(), F_ADD_SEALS, requiredSeals) != 0) {
        problem = systemText("shared memory of the size asked for");
        return std::nullopt;
    }
    void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
    if (address == MAP_FAILED) {
        problem = systemText("cannot map shared memory");
        return std::nullopt;
    }
    return SharedMemory(std::move(file), address, size);
}

std::optional<SharedMemory> SharedMemory::map(UniqueFd file, std::size_t size, std::string& problem) {
    struct stat status{};
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        problem = "the shared memory given is no memory file";
        return std::nullopt;
    }
    // Touching mapped pages beyond the end of the file would raise SIGBUS, so the size is compared
    // before mapping.
    if (size == 0 || static_cast<std::size_t>(status.st_size) != size) {
        problem = "the shared memory given holds " + std::to_string(status.st_size) + " bytes, not " + std::to_string(size);
        return std::nullopt;
    }
    // The sign test is needed on its own: a failure gives -1, whose bits are all set and would
    // pass the mask test.
    const int seals = ::fcntl(file.get(), F_GET_SEALS);
    if (seals < 0 || (seals & requiredSeals) != requiredSeals) {
        problem = "the shared memory given can still change its size";
        return std::nullopt;
    }
    void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
    if (address == MAP_FAILED) {
        problem = systemText("cannot map shared memory");
        return std::nullopt;
    }
    return SharedMemory(std::move(file), address, size);
}

// The null address left in other keeps its destructor from unmapping memory that now belongs here.
SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : file(std::move(other.file)), address(std::exchange(other.address, nullptr)), length(std::exchange(other.length, 0)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        // The old mapping must go while its address and length are still known.
        if (address) ::munmap(address, length);
        file = std::move(other.file);
        address = std::exchange(other.address, nullptr);
        length = std::exchange(other.length, 0);
    }
    return *this;
}

SharedMemory::~SharedMemory() {
    if (address) ::munmap(address, length);
}

} // namespace platform::ipc
