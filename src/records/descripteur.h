#pragma once
// An open file descriptor owned by one object, closed when it goes.

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace velorine {

// An open descriptor, closed when it goes. Where the close's result matters
// (a written file whose last data a network file system reports only
// then), fermer() closes it now and tells.
class Descripteur {
public:
    explicit Descripteur(int fd = -1) noexcept : fd_(fd) {}
    ~Descripteur()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descripteur(const Descripteur&) = delete;
    Descripteur& operator=(const Descripteur&) = delete;
    Descripteur(Descripteur&& autre) noexcept : fd_(std::exchange(autre.fd_, -1)) {}
    Descripteur& operator=(Descripteur&& autre) noexcept
    {
        if (this != &autre) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = std::exchange(autre.fd_, -1);
        }
        return *this;
    }

    int fd() const { return fd_; }

    // Closes the descriptor now. Returns close(2)'s result, errno set on a
    // failure; the descriptor is gone either way.
    int fermer() noexcept
    {
        if (fd_ < 0)
            return 0;
        return ::close(std::exchange(fd_, -1));
    }

private:
    int fd_;
};

} // namespace velorine
