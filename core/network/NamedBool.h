// A bool wrapped in a tag type, so that a callback's flags cannot be swapped
// by accident.
#pragma once

namespace teliq {

template <typename Tag> class NamedBool {
public:
    explicit NamedBool(bool value)
        : mValue(value)
    {
    }
    operator bool() const { return mValue; }
    bool get() const { return mValue; }

private:
    bool mValue;
};

struct FinishedBoolTag { };

} // namespace teliq
