/*
 * Reads settings out of a JSON document and finds the entries nobody asked for. A Section is a
 * view on one object of the document; each value lookup through it records the key's path in a set
 * owned by the Settings, and checkAllRead() later walks the document against that set. The check
 * therefore has to run after the modules have read their sections. Wrong types are thrown as
 * DataError together with the path of the key.
 */
#include "platform/core/settings.h"
#include "platform/core/scene_builder.h"

namespace eng {

Settings::Settings()
    : doc_(std::make_shared<Json>(Json::object())),
      read_(std::make_shared<std::set<std::string>>()) {}

Settings Settings::load(const std::filesystem::path& file, std::string shownName) {
    // Read first: arguments are evaluated in no fixed order, and the move would empty the name.
    // A syntax error never quotes the text: it may be the SDK key.
    Json doc = SceneBuilder::readJsonFile(file, shownName, false);
    return fromJson(std::move(doc), std::move(shownName));
}

Settings Settings::fromJson(Json doc, std::string shownName) {
    if (!doc.is_object()) throw DataError(shownName, "", "expected an object of sections");
    Settings s;
    *s.doc_ = std::move(doc);
    s.file_ = std::move(shownName);
    return s;
}

namespace {
// Escapes a key as JSON Pointer does, so that a key holding a slash cannot pass for two levels:
// "a/b~c" becomes "a~1b~0c".
std::string escapeKey(const std::string& k) {
    std::string o;
    for (char c : k) {
        if (c == '~')
            o += "~0";
        else if (c == '/')
            o += "~1";
        else
            o.push_back(c);
    }
    return o;
}
} // namespace

// A Section holds bare pointers to this object and its document, so it must not be used once this
// Settings is gone.
Settings::Section Settings::section(const std::string& name) const {
    Section root(this, doc_.get(), "");
    return root.section(name);
}

const Json* Settings::Section::get(const std::string& key) const {
    std::string p = pointer_ + "/" + escapeKey(key);
    // Recorded before the lookup, so an absent key counts as asked for too. The set sits behind a
    // pointer, which lets const readers add to it.
    owner_->read_->insert(p);
    if (!node_ || !node_->is_object()) return nullptr;
    auto it = node_->find(key);
    return it == node_->end() ? nullptr : &*it;
}

void Settings::Section::fail(const std::string& key, const std::string& what) const {
    throw DataError(owner_->file_, pointer_ + (key.empty() ? "" : "/" + escapeKey(key)), what);
}

// Leaves no record: a key that is present but only tested here still fails checkAllRead().
bool Settings::Section::has(const std::string& key) const {
    return node_ && node_->is_object() && node_->contains(key);
}

const Json* Settings::Section::raw(const std::string& key) const {
    // The reader takes the whole value: nothing below it is checked here.
    owner_->read_->insert(pointer_ + "/" + escapeKey(key) + "#whole");
    return get(key);
}

// A missing section is no error: the result has a null node, so its getters return their defaults
// while still recording their paths.
Settings::Section Settings::Section::section(const std::string& key) const {
    const Json* j = get(key);
    if (j && !j->is_object())
        fail(key, std::string("expected a section {…}, got ") + jsonTypeName(*j));
    return Section(owner_, j, pointer_ + "/" + escapeKey(key));
}

std::string Settings::Section::getString(const std::string& key, const std::string& def) const {
    const Json* j = get(key);
    if (!j) return def;
    if (!j->is_string()) fail(key, std::string("expected text, got ") + jsonTypeName(*j));
    return j->get<std::string>();
}

double Settings::Section::getNumber(const std::string& key, double def) const {
    const Json* j = get(key);
    if (!j) return def;
    if (!j->is_number()) fail(key, std::string("expected a number, got ") + jsonTypeName(*j));
    return j->get<double>();
}

int Settings::Section::getInt(const std::string& key, int def) const {
    const Json* j = get(key);
    if (!j) return def;
    // Stricter than getNumber(): 3 passes, but 3.0 is stored as a floating-point value and
    // refused.
    if (!j->is_number_integer())
        fail(key, std::string("expected an integer, got ") + jsonTypeName(*j));
    return j->get<int>();
}

bool Settings::Section::getBool(const std::string& key, bool def) const {
    const Json* j = get(key);
    if (!j) return def;
    if (!j->is_boolean()) fail(key, std::string("expected true or false, got ") + jsonTypeName(*j));
    return j->get<bool>();
}

std::vector<std::string> Settings::Section::getStrings(const std::string& key,
                                                       const std::vector<std::string>& def) const {
    const Json* j = get(key);
    if (!j) return def;
    if (!j->is_array()) fail(key, std::string("expected a list of texts, got ") + jsonTypeName(*j));
    std::vector<std::string> out;
    for (const auto& e : *j) {
        if (!e.is_string()) fail(key, "expected a list of texts");
        out.push_back(e.get<std::string>());
    }
    return out;
}

void Settings::checkAllRead() const {
    // Walk every key; one that no module asked for is a typo or a stale setting.
    auto walk = [&](auto& self, const Json& node, const std::string& ptr) -> void {
        for (auto& [k, v] : node.items()) {
            std::string p = ptr + "/" + escapeKey(k);
            if (!read_->count(p)) throw DataError(file_, p, "unknown setting \"" + k + "\"");
            // Reached only when the object's own path was read. Lists count as one value and are
            // not entered, and an object taken through raw() is skipped because of its "#whole"
            // mark.
            if (v.is_object() && !read_->count(p + "#whole")) self(self, v, p);
        }
    };
    walk(walk, *doc_, "");
}

} // namespace eng
