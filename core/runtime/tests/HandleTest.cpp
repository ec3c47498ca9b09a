#include "core/runtime/Handle.h"
#include "core/runtime/tests/TestSupport.h"

#include <gtest/gtest.h>

using teliq::expired_reference_exception;
using teliq::handle;
using teliq::test::RegisteredSink;

namespace {
struct Target {
    int value = 7;
};

// The message of the exception get_shared() throws, or "" when it succeeds.
std::string failureOf(const handle<Target>& h)
{
    try {
        h.get_shared();
    } catch (const expired_reference_exception& error) {
        return error.what();
    }
    return "";
}
} // namespace

TEST(Handle, FailsWithTheNameOfThePointerItWasMadeFrom)
{
    RegisteredSink registered;
    auto target = std::make_shared<Target>();
    const std::string sharedName = typeid(std::shared_ptr<Target>).name();
    const std::string weakName = typeid(std::weak_ptr<Target>).name();

    handle<Target> fromShared(target);
    handle<Target> fromWeak(std::weak_ptr<Target>{target});
    handle<Target> copy(fromShared);
    handle<Target> assigned;
    assigned = target;
    for (const auto* h : {&fromShared, &fromWeak, &copy, &assigned})
        EXPECT_EQ(h->get_shared()->value, 7);

    target.reset();
    struct Case {
        const handle<Target>* h;
        std::string name;
    };
    const Case cases[] = {
        {&fromShared, sharedName},
        {&fromWeak, weakName},
        {&copy, sharedName},
        {&assigned, sharedName},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf(*c.h), c.name + " reference has expired");

    handle<Target> empty;
    EXPECT_EQ(failureOf(empty), " reference has expired");
    handle<Target> fromNull(std::shared_ptr<Target>{});
    EXPECT_EQ(failureOf(fromNull), sharedName + " reference has expired");

    ASSERT_TRUE(registered.drain());
    const auto asserts = registered.sink->linesWith("Assertion failed: locked");
    const auto locks = registered.sink->linesWith("Failed to lock a weak pointer of type: ");
    EXPECT_EQ(asserts.size(), 6u);
    ASSERT_EQ(locks.size(), 6u);
    EXPECT_NE(locks[0].find("<Error>"), std::string::npos);
    EXPECT_EQ(locks[4].substr(locks[4].size() - 39), "Failed to lock a weak pointer of type: ");
    EXPECT_NE(locks[1].find(weakName), std::string::npos);
}

TEST(Handle, AStrongPointerKeepsTheTargetAlive)
{
    auto target = std::make_shared<Target>();
    handle<Target> h(target);
    auto held = h.get_shared();
    target.reset();
    EXPECT_EQ(held->value, 7);
    std::weak_ptr<Target> converted = h;
    EXPECT_FALSE(converted.expired());
    held.reset();
    EXPECT_TRUE(converted.expired());
    EXPECT_THROW(h.get_shared(), std::runtime_error);
}
