#include "core/constants/ServiceTelemetry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const std::pair<const char*, const char*> displayConfigCases[] = {
    {"", "AA-"},
    {"1", "AA-1"},
    {"2", "BA-2"},
    {"1.5", "CA-1.5"},
    {"2;2", "BB-2;2"},
    {"1;1", "AB-1;1"},
    {"1;2", "BC-1;2"},
    {"1;1.5", "CC-1;1.5"},
    {"1.25;1.25", "CB-1.25;1.25"},
    {"2.0;2", "BB-2.0;2"},
    // An unreadable part ends the reading; the spread letter is then B.
    {"2;x;1.5", "BB-2;x;1.5"},
    {"x", "AA-x"},
    {"1;", "AB-1;"},
};

TEST(DisplayConfig, DescribesScaleFactors)
{
    for (const auto& [description, expected] : displayConfigCases) {
        EXPECT_EQ(LoginTelemetryRecord::displayConfigValue(description), expected) << description;
    }
}

// Switches LC_NUMERIC to a locale whose decimal separator is a comma: an
// installed one, else one compiled into a temporary folder when the system
// has the locale sources. False when neither is possible.
bool useDecimalCommaLocale(const std::filesystem::path& folder)
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            return true;
        }
    }
    std::filesystem::create_directories(folder);
    const std::string command
        = "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        return false;
    }
    ::setenv("LOCPATH", folder.c_str(), 1);
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

// A desktop toolkit adopts the user's locale at start; the factors are still
// read with a decimal point.
TEST(DisplayConfig, IgnoresDecimalCommaLocale)
{
    struct Restore {
        std::string locale = std::setlocale(LC_NUMERIC, nullptr);
        std::filesystem::path folder
            = std::filesystem::temp_directory_path() / ("teliq-locale-" + std::to_string(::getpid()));
        ~Restore()
        {
            std::setlocale(LC_NUMERIC, locale.c_str());
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } restore;
    if (!useDecimalCommaLocale(restore.folder)) {
        GTEST_SKIP() << "no decimal-comma locale available";
    }
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    for (const auto& [description, expected] : displayConfigCases) {
        EXPECT_EQ(LoginTelemetryRecord::displayConfigValue(description), expected) << description;
    }
}

} // namespace
