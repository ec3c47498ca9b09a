#include "FrameworkTestSupport.h"

#include "core/store/IDataWarehouse.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fwtest {

namespace {

Home makeHome()
{
    Home made;
    // A child that only crashes needs no home.
    if (std::getenv("TELIQ_CRASH_FOLDER"))
        return made;
    char pattern[] = "/tmp/teliq-framework-XXXXXX";
    made.root = ::mkdtemp(pattern);
    ::setenv("HOME", made.root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (made.root + "/data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (made.root + "/state").c_str(), 1);
    std::filesystem::create_directories(made.root + "/data");
    std::filesystem::create_directories(made.productFolder());
    return made;
}

// Set before main, so before any thread of the program reads the environment.
const Home gHome = makeHome();

class FrameworkEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (gHome.root.empty())
            return;
        teliq::RootLogger::sharedInstance()->configLogger(FileUtils().getLogDirectory(), 100, false, true);
        network::installHalcynConnectionManagerFactory();
    }
    void TearDown() override
    {
        if (gHome.root.empty())
            return;
        localcloud::LocalCloud::shutdownInstance();
        std::error_code ignored;
        std::filesystem::remove_all(gHome.root, ignored);
    }
};
[[maybe_unused]] auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new FrameworkEnvironment);

} // namespace

const Home& home()
{
    return gHome;
}

ServiceSettings cloudSettings()
{
    auto& cloud = localcloud::LocalCloud::instance();
    ServiceSettings settings;
    std::string error;
    EXPECT_TRUE(ServiceSettings::parse(cloud.settings().serialize(), settings, error)) << error;
    return settings;
}

std::shared_ptr<CoreFramework> startFramework(const std::shared_ptr<CoreFramework>& framework)
{
    const auto settings = cloudSettings();
    settings.applyGlobal();
    if (!framework->init(
            "1.2.3", "Linux test", "en", "test-model", home().dataFolder(), {}, "", settings.goltryUrl, nullptr, ""))
        return nullptr;
    settings.apply(*framework->getNetworkManager().get_shared());
    return framework;
}

int signIn(const std::shared_ptr<CoreFramework>& framework, const std::string& email)
{
    const std::string code = readAuthorizationCode(framework->getAuthorizationUrl(email));
    EXPECT_FALSE(code.empty());
    auto outcome = std::make_shared<Outcome<int>>();
    framework->login(code, email, [outcome](int result) { outcome->set(result); });
    EXPECT_TRUE(outcome->wait());
    EXPECT_EQ(outcome->count(), 1u);
    return outcome->value();
}

bool waitForStoredWrites(const std::shared_ptr<CoreFramework>& framework)
{
    auto written = std::make_shared<Outcome<bool>>();
    framework->getDataWarehouse().get_shared()->setValue(
        "test-writes-settled", "1", true, [written] { written->set(true); }, false);
    return written->wait();
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

} // namespace fwtest
