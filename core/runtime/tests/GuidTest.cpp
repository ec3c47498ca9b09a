#include "core/runtime/Guid.h"
#include "core/runtime/Hooks.h"

#include <gtest/gtest.h>

#include <set>

using teliq::guid;

TEST(Guid, ParsesOnlyTheCanonicalForm)
{
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", false},
        {"0a1b2c3d4e5f60718293a4b5c6d7e8f9", false},
        {"{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}", false},
        {"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9x", false},
        {"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8fg", false},
        {"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", true},
        {"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(!guid(c.text).isNull(), c.valid);
    }
}

TEST(Guid, TextFormIsLowerCaseAndTextEqualityIsExact)
{
    const guid parsed("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    EXPECT_EQ(parsed.toTeliqString(), "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    EXPECT_EQ(parsed.toString(), parsed.toTeliqString());
    EXPECT_TRUE(parsed == std::string("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"));
    EXPECT_FALSE(parsed == std::string("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
    EXPECT_EQ(parsed.bytes()[0], 0x0a);
    EXPECT_EQ(parsed.bytes()[15], 0xf9);

    const guid zero("00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(zero.isNull());
    EXPECT_EQ(guid(), zero);
    EXPECT_EQ(guid().toTeliqString(), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(sizeof(guid), 16u);
}

TEST(Guid, OrdersByUnsignedBytesLikeTheText)
{
    const guid low("0f000000-0000-0000-0000-000000000000");
    const guid high("f0000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    std::set<std::string> texts;
    std::set<guid> ids;
    for (int i = 0; i < 50; ++i) {
        auto id = guid::generateGuid();
        texts.insert(id.toTeliqString());
        ids.insert(id);
    }
    std::vector<std::string> fromIds;
    for (const auto& id : ids)
        fromIds.push_back(id.toTeliqString());
    EXPECT_EQ(fromIds, std::vector<std::string>(texts.begin(), texts.end()));
}

TEST(Guid, GenerationGoesThroughTheHook)
{
    const auto a = guid::generateGuid();
    const auto b = guid::generateGuid();
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.isNull());
    EXPECT_EQ(a.toTeliqString()[14], '4'); // random (version 4)

    const auto saved = teliq::gGenerateGuidFunc;
    const guid fixed("11111111-2222-3333-4444-555555555555");
    teliq::gGenerateGuidFunc = [&] { return fixed; };
    EXPECT_EQ(guid::generateGuid(), fixed);
    EXPECT_EQ(guid::generateGuidString(), "11111111-2222-3333-4444-555555555555");
    teliq::gGenerateGuidFunc = nullptr;
    EXPECT_FALSE(guid::generateGuid().isNull());
    teliq::gGenerateGuidFunc = saved;
}
