// Non-owning references between core objects. get_shared() either returns a
// strong pointer that keeps the target alive, or logs and throws, so work
// that needed a destroyed object stops instead of touching it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace teliq {

class expired_reference_exception : public std::runtime_error {
public:
    explicit expired_reference_exception(const std::string& name)
        : std::runtime_error(name + " reference has expired")
    {
    }
};

namespace detail {
// Writes the two Error lines of a failed promotion.
void logExpiredHandle(const std::string& name);
} // namespace detail

template <typename T> class handle {
public:
    handle() = default;
    handle(const std::shared_ptr<T>& target)
        : target_(target)
        , name_(typeid(std::shared_ptr<T>).name())
    {
    }
    handle(const std::weak_ptr<T>& target)
        : target_(target)
        , name_(typeid(std::weak_ptr<T>).name())
    {
    }
    handle& operator=(const std::shared_ptr<T>& target)
    {
        target_ = target;
        name_ = typeid(std::shared_ptr<T>).name();
        return *this;
    }

    operator std::weak_ptr<T>() const { return target_; }

    std::shared_ptr<T> get_shared() const
    {
        auto locked = target_.lock();
        if (locked)
            return locked;
        detail::logExpiredHandle(name_);
        throw expired_reference_exception(name_);
    }

    const std::string& name() const { return name_; }

private:
    std::weak_ptr<T> target_;
    std::string name_;
};

} // namespace teliq
