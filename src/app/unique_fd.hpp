// SPDX-License-Identifier: MIT
// A descriptor with one owner, closed when the owner goes: a function that
// opens several files needs no hand-written ladder of closes on its ways out.
#pragma once

#include <cerrno>
#include <unistd.h>
#include <utility>  // std::move, for those who hand a descriptor on

namespace tenvik {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    // The descriptor, or -1 when none is owned.
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives up ownership: the caller closes what is returned.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes what is owned (keeping errno as it was) and owns `fd` instead.
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            const int saved = errno;
            ::close(fd_);
            errno = saved;
        }
        fd_ = fd;
    }
    // Closes what is owned where the close's own failure matters (a
    // write-back that failed): returns 0, or its errno.
    int close() {
        const int fd = release();
        return fd < 0 || ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_ = -1;
};

}  // namespace tenvik
