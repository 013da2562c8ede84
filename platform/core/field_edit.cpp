/*
 * Reads and changes single component fields by name at run time, with the values as Json. A path,
 * type name and index lead to a live component, whose field can then be set or written out. Failed
 * lookups and refused values come back as false or null with the reason in `error`, which is left
 * untouched on success.
 */
#include "platform/core/field_edit.h"

#include "platform/core/fields.h"
#include "platform/core/log.h"

namespace eng {

namespace {

std::vector<GameObject*> allRoots(const Engine& engine) {
    std::vector<GameObject*> roots;
    for (const auto& r : engine.roots())
        roots.push_back(r.get());
    return roots;
}

} // namespace

bool setField(Component& c, std::string_view field, const Json& value, std::string& error) {
    const ComponentType& type = c.type();
    const FieldInfo* f = type.field(field);
    if (!f) {
        error = "component " + type.name() + " has no field \"" + std::string(field) + "\"";
        return false;
    }
    Engine& engine = c.engine();
    const std::string where = c.gameObject().path() + " " + type.name();
    std::vector<GameObject*> roots = allRoots(engine);
    try {
        // On a fresh copy first: a value refused half-way leaves nothing half-set.
        std::unique_ptr<Component> trial = type.create();
        {
            ReadContext ctx(engine, where);
            ReadContext::Scope s(ctx, std::string(field));
            f->read(*trial, value, ctx);
            ctx.resolve(roots, nullptr);
        }
        ReadContext ctx(engine, where);
        ReadContext::Scope s(ctx, std::string(field));
        f->read(c, value, ctx);
        ctx.resolve(roots, nullptr);
    } catch (const DataError& e) {
        // Only DataError turns into a false result; anything else thrown while reading or
        // resolving passes on to the caller.
        error = e.what();
        return false;
    }
    return true;
}

Json fieldValue(const Component& c, const FieldInfo& f) {
    std::vector<const GameObject*> roots;
    for (const auto& r : c.engine().roots())
        roots.push_back(r.get());
    WriteContext ctx(c.engine(), std::move(roots));
    return f.write(c, ctx);
}

Component* findComponent(Engine& engine, std::string_view path, std::string_view typeName,
                         int index, std::string& error) {
    GameObject* o = nullptr;
    std::size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    for (const auto& r : engine.roots())
        if (r->name == first) {
            // For "A/B/C" the root must be named "A" and "B/C" is looked up below it. Roots may
            // share a name, so a miss under one moves on to the next.
            o = slash == std::string_view::npos ? r.get() : r->find(path.substr(slash + 1));
            if (o) break;
        }
    if (!o) {
        error = "no object \"" + std::string(path) + "\"";
        return nullptr;
    }
    int seen = 0;
    // `seen` advances only on a type match, so index 1 means the second component of that type,
    // whatever others lie between.
    for (const auto& comp : o->components())
        if (comp->type().name() == typeName && seen++ == index) return comp.get();
    error = "object \"" + std::string(path) + "\" has no " + std::string(typeName) + " component" +
            (index ? " number " + std::to_string(index) : "");
    return nullptr;
}

} // namespace eng
