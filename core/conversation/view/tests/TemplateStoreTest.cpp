#include "core/conversation/view/tests/ViewTestSupport.h"
#include "core/runtime/Hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using view_test::EnglishResourceLoader;

namespace {

class TemplateStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mPreviousAssert = teliq::overrideable::g_teliqAssertFunc;
        teliq::overrideable::g_teliqAssertFunc
            = [this](const std::string&, int32_t, const std::string&, const std::string& expression,
                  const std::string& message) { mAsserts.push_back(expression + "|" + message); };
    }
    void TearDown() override { teliq::overrideable::g_teliqAssertFunc = mPreviousAssert; }

    std::shared_ptr<EnglishResourceLoader> mLoader = std::make_shared<EnglishResourceLoader>();
    std::vector<std::string> mAsserts;
    decltype(teliq::overrideable::g_teliqAssertFunc) mPreviousAssert;
};

TEST_F(TemplateStoreTest, FirstScriptTableStaysInForce)
{
    mLoader->setJavascriptTemplates({{"A.js", "a({{0}});"}});
    mLoader->setJavascriptTemplates({{"A.js", "changed({{0}});"}, {"B.js", "b();"}});
    EXPECT_EQ(mLoader->executeJavascriptTemplate({"1"}, "A", ".js"), "a(1);");
    EXPECT_EQ(mLoader->executeJavascriptTemplate({}, "B", ".js"), "");
    // Scripts are never loaded from resources.
    EXPECT_EQ(mLoader->loadCount, 0);
}

TEST_F(TemplateStoreTest, ScriptValuesGoInUnchangedAndAMissingIndexInsertsNothing)
{
    mLoader->setJavascriptTemplates({{"S.js", "f('{{0}}', {{1}}, {{2}}, {{3}});"}});
    EXPECT_EQ(mLoader->executeJavascriptTemplate({"<a>", "true", "x'y"}, "S", ".js"), "f('<a>', true, x'y, );");
    ASSERT_EQ(mAsserts.size(), 1u);
    EXPECT_EQ(mAsserts[0], "false|Text template marker index was greater than number of markers");
}

TEST_F(TemplateStoreTest, ScriptFillBeforeRegistrationReportsAndGivesNothing)
{
    EXPECT_EQ(mLoader->executeJavascriptTemplate({"1"}, "A", ".js"), "");
    ASSERT_EQ(mAsserts.size(), 1u);
    EXPECT_EQ(mAsserts[0], "mJavascriptTemplaterContainer|");
}

TEST_F(TemplateStoreTest, HtmlFillsEscapeUnlessRawAndKeepUnfilledMarkers)
{
    mLoader->addHtmlTemplates(
        {{"ReaderDivTemplate.tplt", "<b>{{displayName}}</b><i id=\"{{messageId:raw}}\"></i>{{typing}}"}});
    const std::string out = mLoader->executeHtmlTemplate(
        {{"displayName", "<x & 'y'>"}, {"messageId", "<raw>"}, {"displayName", "second"}}, "ReaderDivTemplate",
        ".tplt");
    EXPECT_EQ(out, "<b>&lt;x &amp; &apos;y&apos;&gt;</b><i id=\"<raw>\"></i>{{typing}}");
    // The same name with another extension is another key, and is asked of
    // the platform.
    EXPECT_EQ(mLoader->executeHtmlTemplate({}, "ReaderDivTemplate", ".js"), "");
    EXPECT_EQ(mLoader->loadCount, 1);
}

TEST_F(TemplateStoreTest, RegisteringAKeyAgainReplacesItsTemplate)
{
    mLoader->addHtmlTemplate("T.tplt", "old {{v}}");
    mLoader->addHtmlTemplates({{"T.tplt", "new {{v}}"}});
    EXPECT_EQ(mLoader->executeHtmlTemplate({{"v", "1"}}, "T", ".tplt"), "new 1");
    EXPECT_EQ(mLoader->getHtmlTemplate("T", ".tplt"), "new {{v}}");
}

TEST_F(TemplateStoreTest, UnregisteredTemplatesAreLoadedOnceAndCachedEvenWhenEmpty)
{
    mLoader->resources["Loaded.tplt"] = "<p>{{v}}</p>";
    EXPECT_EQ(mLoader->getHtmlTemplate("Loaded", ".tplt"), "<p>{{v}}</p>");
    EXPECT_EQ(mLoader->executeHtmlTemplate({{"v", "&"}}, "Loaded", ".tplt"), "<p>&amp;</p>");
    EXPECT_EQ(mLoader->executeHtmlTemplate({}, "Missing", ".tplt"), "");
    mLoader->resources["Missing.tplt"] = "late";
    EXPECT_EQ(mLoader->executeHtmlTemplate({}, "Missing", ".tplt"), "");
    EXPECT_EQ(mLoader->loadCount, 2);
}

TEST_F(TemplateStoreTest, HtmlOperationsNeedSharedOwnership)
{
    view_test::EnglishResourceLoader onStack;
    EXPECT_THROW(onStack.addHtmlTemplate("T.tplt", "x"), std::bad_weak_ptr);
}

TEST_F(TemplateStoreTest, AContainerOutlivingItsLoaderLoadsNothing)
{
    // The loader is reached weakly: no cycle keeps it alive.
    std::weak_ptr<EnglishResourceLoader> weak = mLoader;
    mLoader->addHtmlTemplate("T.tplt", "x");
    mLoader.reset();
    EXPECT_TRUE(weak.expired());
}

} // namespace
