/*
 * Reads JSON files, builds trees of game objects from parsed data, and deep-copies such trees. A
 * scene document goes through buildScene to buildObject, which calls itself for children and hands
 * component data to readComponentFields. An object that names a template starts as a clone of the
 * prototype and is then changed by its own keys. File and syntax errors are thrown as DataError,
 * while wrong content is reported through the shared ReadContext, whose nested Scopes follow the
 * position in the document. The caller owns each finished tree.
 */
#include "platform/core/scene_builder.h"
#include "platform/core/files.h"

namespace eng {

namespace {
std::string lineAndColumn(const std::string& text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1, col = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

// The offset of the first list or object nested deeper than the limit, or npos.
// Checked before parsing, so neither the parser nor any error path meets such depth.
std::size_t tooDeep(const std::string& text) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string. Stepping past the last byte is harmless, as the loop condition then fails.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The limit itself is allowed: with a limit of 3, "[[[" passes and a fourth bracket
            // returns its own offset, 3.
            if (++depth > files::kMaxJsonNesting) return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return std::string::npos;
}

// The parser's message without its internal prefix, the echoed input cut short and escaped.
std::string parserFault(const std::string& what, const char* from, bool quoteInput) {
    auto pos = what.find(from);
    std::string msg = pos == std::string::npos ? what : what.substr(pos);
    // "… last read: '<input>'" echoes the input: keep a short, printable excerpt.
    auto quote = msg.find("last read: '");
    if (quote != std::string::npos && !quoteInput) {
        // The last quote is taken, not the next one, because the echoed input may itself contain
        // quotes. Cutting at the first of them would leave the rest of the input in the message.
        auto end = msg.rfind('\'');
        // The marker is 12 characters long, so its opening quote sits at quote + 11. If rfind
        // lands on that one there is no closing quote, and everything after the marker is dropped.
        msg = msg.substr(0, quote) + "input not shown" +
              (end != std::string::npos && end > quote + 11 ? msg.substr(end + 1) : "");
    } else if (quote != std::string::npos) {
        auto start = quote + 12;
        auto end = msg.rfind('\'');
        // Without a closing quote the echo runs to the end of the message. The length test below
        // then keeps substr from starting past the end, which would throw.
        if (end == std::string::npos || end < start) end = msg.size();
        msg = msg.substr(0, start) + files::printable(msg.substr(start, end - start), 20) + "'" +
              (end + 1 < msg.size() ? msg.substr(end + 1) : "");
    }
    return files::printable(msg, 200);
}
} // namespace

Json SceneBuilder::readJsonFile(const std::filesystem::path& file, const std::string& shownName,
                                bool quoteInput) {
    std::string text;
    try {
        text = files::readWhole(file, shownName, files::kMaxDataFileBytes);
    } catch (const files::FileError& e) {
        throw DataError(shownName, "", e.reason());
    }
    if (auto at = tooDeep(text); at != std::string::npos)
        throw DataError(shownName, lineAndColumn(text, at),
                        "lists and objects nested more than " +
                            std::to_string(files::kMaxJsonNesting) + " deep");
    // The parser's byte position counts from 1 and lineAndColumn from 0, so byte 5 becomes offset
    // 4. A position of 0 stays 0, since subtracting would wrap the unsigned value and point at the
    // end of the text.
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        // Turn the byte offset into a line and column a person can find.
        throw DataError(shownName, lineAndColumn(text, e.byte ? e.byte - 1 : 0),
                        "bad JSON: " + parserFault(e.what(), "syntax error", quoteInput));
    } catch (const Json::out_of_range& e) {
        // A number too large for a double ("1e999") is refused by the parser this way.
        throw DataError(shownName, "",
                        "bad JSON: " + parserFault(e.what(), "number overflow", quoteInput));
    }
}

std::vector<std::unique_ptr<GameObject>> SceneBuilder::buildScene(const Json& doc) {
    if (!doc.is_object())
        ctx_.fail(std::string("expected a scene object, got ") + jsonTypeName(doc));
    ctx_.onlyKeys(doc, {"objects", "description"}, "a scene");
    // Must come before the lookup: operator[] on a const Json has no defined result for a missing
    // key.
    if (!doc.contains("objects")) ctx_.fail("a scene needs \"objects\"");
    const Json& objs = doc["objects"];
    ReadContext::Scope s(ctx_, "objects");
    if (!objs.is_array())
        ctx_.fail(std::string("expected a list of objects, got ") + jsonTypeName(objs));
    std::vector<std::unique_ptr<GameObject>> roots;
    roots.reserve(objs.size());
    for (std::size_t i = 0; i < objs.size(); ++i) {
        ReadContext::Scope si(ctx_, i);
        roots.push_back(buildObject(objs[i]));
    }
    return roots;
}

// Applies the keys in a fixed order, whatever their order in the data: base object, plain
// properties, new components, "set", then children. "set" follows "components" so that it can
// reach a template's components as well as those just added.
std::unique_ptr<GameObject> SceneBuilder::buildObject(const Json& j) {
    if (!j.is_object()) ctx_.fail(std::string("expected an object, got ") + jsonTypeName(j));
    ctx_.onlyKeys(j,
                  {"name", "tag", "layer", "active", "position", "rotation", "scale", "components",
                   "children", "template", "set"},
                  "an object");
    std::unique_ptr<GameObject> o;
    if (j.contains("template")) {
        ReadContext::Scope s(ctx_, "template");
        if (!j["template"].is_string()) ctx_.fail("expected a template name");
        // The prototype is const, so the object gets a deep copy to change. The copy already
        // carries a name, which is why "name" is optional with a template and required without
        // one.
        const GameObject& proto = engine_.templatePrototype(j["template"].get<std::string>());
        o = cloneTree(engine_, proto);
    } else {
        if (!j.contains("name")) ctx_.fail("an object needs a \"name\"");
        o = std::make_unique<GameObject>(engine_, "");
    }
    if (j.contains("name")) {
        ReadContext::Scope s(ctx_, "name");
        if (!j["name"].is_string() || j["name"].get<std::string>().empty())
            ctx_.fail("expected a non-empty name");
        o->name = j["name"].get<std::string>();
        if (o->name.find('/') != std::string::npos) ctx_.fail("a name may not contain '/'");
    }
    if (j.contains("tag")) {
        ReadContext::Scope s(ctx_, "tag");
        FieldCodec<std::string>::read(j["tag"], o->tag, ctx_);
    }
    if (j.contains("layer")) {
        ReadContext::Scope s(ctx_, "layer");
        const Json& l = j["layer"];
        // A name is looked up in the engine, where a negative result means there is no such layer.
        // A number must lie in range: 31 passes, 32 fails.
        if (l.is_string()) {
            int idx = engine_.nameToLayer(l.get<std::string>());
            if (idx < 0) ctx_.fail("unknown layer \"" + l.get<std::string>() + "\"");
            o->layer = idx;
        } else {
            int idx = 0;
            FieldCodec<int>::read(l, idx, ctx_);
            if (idx < 0 || idx > 31) ctx_.fail("layer must be 0 … 31");
            o->layer = idx;
        }
    }
    if (j.contains("active")) {
        ReadContext::Scope s(ctx_, "active");
        bool a = true;
        FieldCodec<bool>::read(j["active"], a, ctx_);
        o->activeSelf_ = a;
    }
    // A missing key leaves the current local value, which for a template is the cloned one.
    Transform& t = o->transform();
    if (j.contains("position")) {
        ReadContext::Scope s(ctx_, "position");
        Vec3 p;
        FieldCodec<Vec3>::read(j["position"], p, ctx_);
        t.setLocalPosition(p);
    }
    if (j.contains("rotation")) {
        ReadContext::Scope s(ctx_, "rotation");
        Quat q;
        FieldCodec<Quat>::read(j["rotation"], q, ctx_);
        t.setLocalRotation(q);
    }
    if (j.contains("scale")) {
        ReadContext::Scope s(ctx_, "scale");
        Vec3 v;
        FieldCodec<Vec3>::read(j["scale"], v, ctx_);
        t.setLocalScale(v);
    }
    if (j.contains("components")) {
        ReadContext::Scope s(ctx_, "components");
        const Json& comps = j["components"];
        if (!comps.is_array()) ctx_.fail("expected a list of components");
        for (std::size_t i = 0; i < comps.size(); ++i) {
            ReadContext::Scope si(ctx_, i);
            const Json& cj = comps[i];
            if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string())
                ctx_.fail("a component needs a \"type\" name");
            std::string typeName = cj["type"].get<std::string>();
            const ComponentType* type = Registry::instance().find(typeName);
            if (!type) {
                ReadContext::Scope st(ctx_, "type");
                ctx_.fail("unknown component \"" + typeName + "\"");
            }
            Component* c = o->attach(type->create(), *type);
            readComponentFields(*c, cj, true);
        }
    }
    if (j.contains("set")) {
        ReadContext::Scope s(ctx_, "set");
        const Json& set = j["set"];
        if (!set.is_object()) ctx_.fail("expected {component name: {field: value}}");
        for (auto& [typeName, fields] : set.items()) {
            ReadContext::Scope st(ctx_, typeName);
            Component* target = nullptr;
            // The first component of the type wins, so with two of the same type the second cannot
            // be reached through "set".
            for (const auto& c : o->components())
                if (c->type().name() == typeName) {
                    target = c.get();
                    break;
                }
            if (!target) ctx_.fail("the object has no " + typeName + " component to set");
            if (!fields.is_object()) ctx_.fail("expected {field: value}");
            readComponentFields(*target, fields, false);
        }
    }
    if (j.contains("children")) {
        ReadContext::Scope s(ctx_, "children");
        const Json& ch = j["children"];
        if (!ch.is_array()) ctx_.fail("expected a list of objects");
        for (std::size_t i = 0; i < ch.size(); ++i) {
            ReadContext::Scope si(ctx_, i);
            auto child = buildObject(ch[i]);
            // The child was built without a parent, so the link is made by hand and its transform
            // marked dirty. Children from the data are added after those cloned from a template.
            child->parent_ = o.get();
            child->transform().dirty_ = true;
            o->children_.push_back(std::move(child));
        }
    }
    return o;
}

// Touches only the keys that are present, so other fields keep a fresh component's value or, for
// "set", the value they already had. With isNew false, "type" is looked up like any other field
// name.
void SceneBuilder::readComponentFields(Component& c, const Json& j, bool isNew) {
    for (auto& [key, value] : j.items()) {
        if (isNew && key == "type") continue;
        ReadContext::Scope s(ctx_, key);
        // Handled before the registry lookup because it is a member of Component itself; a
        // registered field of the same name would not be reached.
        if (key == "enabled") {
            bool on = true;
            FieldCodec<bool>::read(value, on, ctx_);
            c.enabled_ = on;
            continue;
        }
        const FieldInfo* f = c.type().field(key);
        if (!f) {
            std::string known;
            for (const auto& fi : c.type().fields())
                known += (known.empty() ? "" : ", ") + fi.name;
            ctx_.fail("component " + c.type().name() + " has no field \"" + key + "\"" +
                      (known.empty() ? " (it has no fields)" : " (fields: " + known + ")"));
        }
        f->read(c, value, ctx_);
    }
}

// First pass of a copy: creates objects and components and records each source with its copy in
// map, but leaves the registered fields alone. pairs collects (copy, source) for the second pass
// in cloneTree.
std::unique_ptr<GameObject>
SceneBuilder::cloneObjects(Engine& engine, const GameObject& src, CloneMap& map,
                           std::vector<std::pair<Component*, const Component*>>& pairs) {
    auto o = std::make_unique<GameObject>(engine, src.name);
    o->tag = src.tag;
    o->layer = src.layer;
    o->activeSelf_ = src.activeSelf_;
    o->transform().localPos_ = src.transform().localPos_;
    o->transform().localRot_ = src.transform().localRot_;
    o->transform().localScale_ = src.transform().localScale_;
    map.add(&src, o.get());
    for (const auto& c : src.components()) {
        Component* copy = o->attach(c->type().create(), c->type());
        copy->enabled_ = c->enabled_;
        map.add(c.get(), copy);
        pairs.emplace_back(copy, c.get());
    }
    for (const auto& ch : src.children()) {
        auto child = cloneObjects(engine, *ch, map, pairs);
        child->parent_ = o.get();
        o->children_.push_back(std::move(child));
    }
    return o;
}

// A root component that refers to a child shows why there are two passes: while the root's
// components are created, the child's copy does not exist yet. map and pairs hold plain pointers
// into both trees, so src must stay unchanged until this returns.
std::unique_ptr<GameObject> SceneBuilder::cloneTree(Engine& engine, const GameObject& src) {
    CloneMap map;
    std::vector<std::pair<Component*, const Component*>> pairs;
    auto root = cloneObjects(engine, src, map, pairs);
    // Fields after every object exists, so references can point into the copy.
    for (auto& [dst, from] : pairs)
        for (const auto& f : from->type().fields())
            f.copy(*dst, *from, map);
    return root;
}

} // namespace eng
