// Where outside input meets the system: web addresses, the data folder's
// files and permissions, and secrets in what the game writes.
#include "platform/core/fields.h"
#include "support/test_support.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/settings.h"
#include "services/install.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

TEST(Security, OnlyHttpAndHttpsAddressesReachTheOpenerWhole) {
    eng::Engine engine;
    std::vector<std::string> opened;
    engine.urlOpener = [&](const std::string& u) { opened.push_back(u); };
    eng::Log::Capture log;
    struct Case {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://hero-arena.example.org/privacy", true},
        {"HTTP://EXAMPLE.ORG/", true},
        // No shell between the game and the opener: the text arrives as one argument.
        {"https://example.org/$(touch%20x);rm", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"intent://scan#Intent;end", false},
        {"-https://example.org", false},
        {"https://example.org/a b", false},
        {"https://example.org/\n--help", false},
        {"https://", false},
        {"", false},
    };
    for (const auto& c : cases) {
        opened.clear();
        EXPECT_EQ(engine.openURL(c.url), c.opens) << c.url;
        EXPECT_EQ(opened, c.opens ? std::vector<std::string>{c.url} : std::vector<std::string>{})
            << c.url;
    }
}

TEST(Security, SettingsLinksOfTheWrongFormAreRefusedWhenLoaded) {
    testing_support::TempDir dir;
    for (const char* link :
         {"file:///etc/passwd", "javascript:alert(1)", "https://a b", "http:/x", "https://"}) {
        nlohmann::json doc = nlohmann::json::parse(
            testing_support::readFile(std::string(GAME_SOURCE_DIR) + "/app/settings.json"));
        doc["links"]["storePage"] = link;
        testing_support::writeFile(dir / "settings.json", doc.dump());
        eng::Engine engine;
        try {
            game::installServices(engine, eng::Settings::load(dir / "settings.json", "s.json"),
                                  dir.path());
            ADD_FAILURE() << link << " was accepted";
        } catch (const eng::DataError& e) {
            EXPECT_THAT(e.what(), HasSubstr("s.json: /links/storePage: expected an http or https"))
                << link;
        }
    }
}

// Every file of a run lives in the data folder, readable by its owner only,
// and neither the files nor the trace carry the SDK key.
TEST(Security, DataFolderIsOwnerOnlyAndHoldsNoSecret) {
    testing_support::TempDir dir;
    const fs::path data = dir / "data" / "inner";
    auto r = testing_support::runGame("--headless --autoplay --frames 3000 --trace --data-dir " +
                                      data.string());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string key = nlohmann::json::parse(testing_support::readFile(
        std::string(GAME_SOURCE_DIR) + "/app/settings.json"))["ads"]["sdkKey"];
    ASSERT_FALSE(key.empty());
    EXPECT_THAT(r.out, Not(HasSubstr(key)));
    EXPECT_THAT(r.out, HasSubstr("prefs-set level2 2")); // the run did write progress

    std::vector<fs::path> paths{dir / "data", data};
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        if (e.path() != dir / "data" && e.path() != data) paths.push_back(e.path());
    std::size_t files = 0;
    for (const auto& p : paths) {
        EXPECT_EQ(p.string().rfind(data.string(), 0) == 0 || p == dir / "data", true)
            << "written outside the data folder: " << p;
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_mode & 077, 0u) << p << " is open to others";
        if (fs::is_regular_file(p)) {
            ++files;
            EXPECT_THAT(testing_support::readFile(p), Not(HasSubstr(key))) << p;
        }
    }
    EXPECT_GE(files, 4u); // the store, the log, both analytics files
}
