#pragma once
// The settings file (app/settings.json): the SDK key, ad unit identifiers, web
// addresses and the stand-in SDKs' behaviour. Each module reads its own
// section; a key that no module reads is an error, so typos are caught.
#include "platform/core/registry.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace eng {

class Settings {
public:
    Settings();
    // Throws DataError naming the file, the key and the fault.
    static Settings load(const std::filesystem::path& file, std::string shownName);
    static Settings fromJson(Json doc, std::string shownName);

    class Section {
    public:
        // Each getter throws DataError when the key holds the wrong type; a
        // missing key gives the default.
        std::string getString(const std::string& key, const std::string& def) const;
        double getNumber(const std::string& key, double def) const;
        int getInt(const std::string& key, int def) const;
        bool getBool(const std::string& key, bool def) const;
        std::vector<std::string> getStrings(const std::string& key,
                                            const std::vector<std::string>& def) const;
        bool has(const std::string& key) const;
        Section section(const std::string& key) const;
        // The raw value (marks it read), or null when missing.
        const Json* raw(const std::string& key) const;
        [[noreturn]] void fail(const std::string& key, const std::string& what) const;
        const std::string& place() const { return pointer_; }

    private:
        friend class Settings;
        Section(const Settings* owner, const Json* node, std::string pointer)
            : owner_(owner), node_(node), pointer_(std::move(pointer)) {}
        const Json* get(const std::string& key) const;
        const Settings* owner_;
        const Json* node_;
        std::string pointer_;
    };

    Section section(const std::string& name) const;
    const std::string& file() const { return file_; }
    // Throws DataError for the first key that nothing has read.
    void checkAllRead() const;

private:
    std::shared_ptr<Json> doc_;
    std::string file_;
    std::shared_ptr<std::set<std::string>> read_;
    friend class Section;
};

// The two outbound web pages, read from the "links" section.
struct WebLinks {
    std::string privacyPolicy;
    std::string storePage;
};

} // namespace eng
