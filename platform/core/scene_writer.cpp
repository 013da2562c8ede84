/*
 * Turns the live scene into indented JSON text and writes it to a file. sceneText gathers the
 * roots that belong to the scene, one Writer converts each tree to ordered JSON without the
 * default values, and print lays out the text. Field values arrive from the registry as Json and
 * pass through ordered before they join the document. The Writer caches the defaults of each
 * component type, so one Writer serves the whole scene.
 */
#include "platform/core/scene_writer.h"

#include "platform/core/fields.h"
#include "platform/core/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <unordered_map>

namespace eng {

namespace {

using Ordered = nlohmann::ordered_json;

// The reader's JSON (keys sorted) as ordered JSON, keeping its key order.
Ordered ordered(const Json& j) {
    switch (j.type()) {
    case Json::value_t::object: {
        Ordered o = Ordered::object();
        for (auto& [k, v] : j.items())
            o[k] = ordered(v);
        return o;
    }
    case Json::value_t::array: {
        Ordered a = Ordered::array();
        for (const auto& v : j)
            a.push_back(ordered(v));
        return a;
    }
    case Json::value_t::boolean:
        return j.get<bool>();
    case Json::value_t::number_integer:
        return j.get<long long>();
    // Kept apart from signed integers, because a value above the signed 64-bit range would change
    // if read as long long.
    case Json::value_t::number_unsigned:
        return j.get<unsigned long long>();
    case Json::value_t::number_float:
        return j.get<double>();
    case Json::value_t::string:
        return j.get<std::string>();
    // Null, and the kinds that JSON text cannot hold, come out as null.
    default:
        return nullptr;
    }
}

// A plain value as JSON text; bytes that are not UTF-8 (text set in code)
// become U+FFFD rather than stopping the write.
std::string scalar(const Ordered& v) {
    return v.dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

// Two-space indents, with a list of plain values (a position, a colour) on
// one line, as people write scene files.
void print(const Ordered& j, int indent, std::string& out) {
    auto plain = [](const Ordered& v) { return !v.is_object() && !v.is_array(); };
    // The caller has already written what precedes the value, so the opening bracket gets no
    // indent. At indent 0 the members are padded by 2 and the closing bracket by 0.
    std::string pad(static_cast<std::size_t>(indent + 2), ' ');
    if (j.is_object() && !j.empty()) {
        out += "{\n";
        bool first = true;
        for (auto& [k, v] : j.items()) {
            if (!first) out += ",\n";
            first = false;
            out += pad + scalar(Ordered(k)) + ": ";
            print(v, indent + 2, out);
        }
        out += "\n" + std::string(static_cast<std::size_t>(indent), ' ') + "}";
    } else if (j.is_array() && !j.empty() && !std::all_of(j.begin(), j.end(), plain)) {
        // One nested element is enough to break up the list: [1, 2] stays on one line, while [1,
        // [2, 3]] puts each outer element on its own.
        out += "[\n";
        for (std::size_t i = 0; i < j.size(); ++i) {
            if (i) out += ",\n";
            out += pad;
            print(j[i], indent + 2, out);
        }
        out += "\n" + std::string(static_cast<std::size_t>(indent), ' ') + "]";
    } else if (j.is_array()) {
        out += "[";
        for (std::size_t i = 0; i < j.size(); ++i)
            out += (i ? ", " : "") + scalar(j[i]);
        out += "]";
    } else {
        out += scalar(j);
    }
}

// Converts objects for one scene. The roots go to the WriteContext, which is passed to each field
// as it is written.
class Writer {
public:
    Writer(Engine& engine, std::vector<const GameObject*> roots) : ctx_(engine, std::move(roots)) {}

    Ordered object(const GameObject& o) {
        Ordered j = Ordered::object();
        j["name"] = o.name;
        if (o.tag != "Untagged") j["tag"] = o.tag;
        if (o.layer != 0) {
            // The name is used only if it leads back to the same number. If layers 4 and 7 share a
            // name and the lookup gives 4, layer 7 is written as 7, since the name would load as
            // 4.
            std::string layer = ctx_.engine().layerToName(o.layer);
            if (!layer.empty() && ctx_.engine().nameToLayer(layer) == o.layer)
                j["layer"] = layer;
            else
                j["layer"] = o.layer;
        }
        if (!o.activeSelf()) j["active"] = false;
        const Transform& t = o.transform();
        if (!(t.localPosition() == Vec3{}))
            j["position"] = ordered(FieldCodec<Vec3>::write(t.localPosition(), ctx_));
        if (!(t.localRotation() == Quat{}))
            j["rotation"] = ordered(FieldCodec<Quat>::write(t.localRotation(), ctx_));
        if (!(t.localScale() == Vec3{1, 1, 1}))
            j["scale"] = ordered(FieldCodec<Vec3>::write(t.localScale(), ctx_));
        Ordered comps = Ordered::array();
        for (const auto& c : o.components())
            comps.push_back(component(*c));
        if (!comps.empty()) j["components"] = std::move(comps);
        Ordered children = Ordered::array();
        for (const auto& ch : o.children())
            if (!ch->destroyRequested()) children.push_back(object(*ch));
        if (!children.empty()) j["children"] = std::move(children);
        return j;
    }

private:
    Ordered component(const Component& c) {
        const ComponentType& type = c.type();
        Ordered j = Ordered::object();
        j["type"] = type.name();
        if (!c.enabled()) j["enabled"] = false;
        const std::vector<Json>& defaults = defaultsOf(type);
        const auto& fields = type.fields();
        // defaults[i] belongs to fields[i], as both follow type.fields(). The written JSON is
        // compared, so field types need no equality of their own.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            Json v = fields[i].write(c, ctx_);
            if (v != defaults[i]) j[fields[i].name] = ordered(v);
        }
        return j;
    }

    // What a fresh instance of `type` writes, field by field: values equal to
    // it are left out, as the reader gives them anyway.
    const std::vector<Json>& defaultsOf(const ComponentType& type) {
        // The returned reference survives later insertions, because unordered_map does not move
        // its elements when it grows.
        auto it = defaults_.find(&type);
        if (it != defaults_.end()) return it->second;
        std::unique_ptr<Component> fresh = type.create();
        std::vector<Json> values;
        for (const auto& f : type.fields())
            values.push_back(f.write(*fresh, ctx_));
        return defaults_.emplace(&type, std::move(values)).first->second;
    }

    WriteContext ctx_;
    std::unordered_map<const ComponentType*, std::vector<Json>> defaults_;
};

} // namespace

std::string SceneWriter::sceneText(Engine& engine) {
    std::vector<const GameObject*> roots;
    for (const auto& r : engine.roots())
        if (!r->survivesLoads_ && !r->destroyRequested()) roots.push_back(r.get());
    // roots is passed by copy, since the loop below still walks it.
    Writer w(engine, roots);
    Ordered doc = Ordered::object();
    Ordered objects = Ordered::array();
    for (const GameObject* r : roots)
        objects.push_back(w.object(*r));
    doc["objects"] = std::move(objects);
    std::string text;
    print(doc, 0, text);
    return text + "\n";
}

bool SceneWriter::writeSceneFile(Engine& engine, const std::filesystem::path& file,
                                 std::string& error) {
    // The text is complete before the file is opened, because opening truncates it: an exception
    // in sceneText leaves the old file as it was.
    std::string text = sceneText(engine);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a full disk may show up only here. The stream is therefore
    // tested afterwards, and the same test catches a failed open.
    out.close();
    if (!out) {
        error = files::printable(file.string(), 200) +
                ": the scene could not be written: " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace eng
