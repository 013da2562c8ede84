#pragma once
// The types component fields and loaders share, without the scene reader:
// a data-file fault, enum names, and template references. The reader itself
// (and the JSON parser) is in fields.h, for the files that register fields.
#include "platform/core/enum_text.h"
#include "platform/core/object.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace eng {

// A fault in a data file: names the file, the place in it (a JSON pointer) and
// what is wrong.
class DataError : public std::runtime_error {
public:
    DataError(std::string file, std::string place, std::string what);
    const std::string& file() const { return file_; }
    const std::string& place() const { return place_; }
    const std::string& fault() const { return fault_; }

private:
    struct Parts {
        std::string file, place, fault;
    };
    explicit DataError(Parts p);
    std::string file_, place_, fault_;
};

// How a component class declares its fields and operations (registry.h).
template <class T> class TypeBuilder;

// Plain records edited as part of a field describe themselves to one of these.
template <class R> class RecordFields;

// A template of scenes/templates/, copied at run time with Engine::instantiate.
struct TemplateRef {
    std::string name;
    const GameObject* prototype = nullptr;
    explicit operator bool() const { return prototype != nullptr; }
};

// A component of a template ("the rigid body of a template object"): written
// as the template's name; the template must carry a T on its root.
template <class T> struct TemplateComponent {
    TemplateRef tmpl;
    explicit operator bool() const { return static_cast<bool>(tmpl); }
    const T* prototype() const {
        return tmpl.prototype ? tmpl.prototype->template getComponent<T>() : nullptr;
    }
};

} // namespace eng
