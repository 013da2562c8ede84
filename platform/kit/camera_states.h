/*
 * Defines the data of a camera's states and the codec that brings a list of them in from scene
 * data. The records expose their members through describe(), and TPCameraListRef wraps a finished
 * list in a shared pointer. Its codec accepts three forms, null, an inline object or a file name,
 * and both non-null forms end in the same TPCameraListData reader. Writing goes through the asset
 * alone, so the reference's own name is not written.
 */
#pragma once
// Named camera states of the third-person camera, the fixed camera positions
// used by the fixed-point mode, and the list asset one camera works from.
// Plain records; the kit's camera applies them.
#include "platform/core/engine.h"
#include "platform/core/fields.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace eng {

enum class TPCameraMode : std::int32_t { FreeDirectional = 0, FixedAngle = 1, FixedPoint = 2 };

struct LookPoint {
    std::string pointName;
    eng::Vec3 positionPoint;
    eng::Vec3 eulerAngle;
    bool freeRotation = false; // true: looks at the target instead of keeping eulerAngle

    static void describe(eng::RecordFields<LookPoint>& r) {
        r.field("pointName", &LookPoint::pointName)
            .field("positionPoint", &LookPoint::positionPoint)
            .field("eulerAngle", &LookPoint::eulerAngle)
            .field("freeRotation", &LookPoint::freeRotation);
    }
};

// The defaults keep minDistance below defaultDistance below maxDistance (0.5, 1.5, 3) and each
// lower angle limit below its upper one. The record does not check this order, so edited values
// have to keep it.
struct TPCameraState {
    std::string Name;
    float forward = -1;
    float right = 0.35f;
    float defaultDistance = 1.5f;
    float maxDistance = 3;
    float minDistance = 0.5f;
    float height = 1.5f;
    float smoothFollow = 10;
    float yMinLimit = -40;
    float yMaxLimit = 80;
    float xMinLimit = -360;
    float xMaxLimit = 360;
    eng::Vec3 rotationOffSet;
    float cullingHeight = 1;
    float cullingMinDist = 0.1f;
    bool useZoom = false;
    eng::Vec2 fixedAngle;
    std::vector<LookPoint> lookPoints;
    TPCameraMode cameraMode = TPCameraMode::FreeDirectional;

    // Explicit, so a plain string is not silently turned into a state. Declaring it also removes
    // the implicit default constructor, which is why one is asked for below.
    explicit TPCameraState(std::string name) : Name(std::move(name)) {}
    // Scene data and lists need a default; it is the unnamed state.
    TPCameraState() = default;

    static void describe(eng::RecordFields<TPCameraState>& r) {
        using S = TPCameraState;
        r.field("Name", &S::Name)
            .field("forward", &S::forward)
            .field("right", &S::right)
            .field("defaultDistance", &S::defaultDistance)
            .field("maxDistance", &S::maxDistance)
            .field("minDistance", &S::minDistance)
            .field("height", &S::height)
            .field("smoothFollow", &S::smoothFollow)
            .field("yMinLimit", &S::yMinLimit)
            .field("yMaxLimit", &S::yMaxLimit)
            .field("xMinLimit", &S::xMinLimit)
            .field("xMaxLimit", &S::xMaxLimit)
            .field("rotationOffSet", &S::rotationOffSet)
            .field("cullingHeight", &S::cullingHeight)
            .field("cullingMinDist", &S::cullingMinDist)
            .field("useZoom", &S::useZoom)
            .field("fixedAngle", &S::fixedAngle)
            .field("lookPoints", &S::lookPoints)
            .field("cameraMode", &S::cameraMode);
    }
};

struct TPCameraListData {
    std::string Name;
    // A new list starts with one state, named "Default", the name CameraStateInput asks for when
    // its choice is cleared.
    std::vector<TPCameraState> tpCameraStates{TPCameraState("Default")};

    static void describe(eng::RecordFields<TPCameraListData>& r) {
        r.field("Name", &TPCameraListData::Name)
            .field("tpCameraStates", &TPCameraListData::tpCameraStates);
    }
};

} // namespace eng

// Each mode needs a row here to have a text; the rows follow the enumerators' order.
template <> struct eng::EnumNames<eng::TPCameraMode> {
    static const std::vector<std::pair<eng::TPCameraMode, const char*>>& list() {
        static const std::vector<std::pair<eng::TPCameraMode, const char*>> l{
            {eng::TPCameraMode::FreeDirectional, "FreeDirectional"},
            {eng::TPCameraMode::FixedAngle, "FixedAngle"},
            {eng::TPCameraMode::FixedPoint, "FixedPoint"}};
        return l;
    }
};

namespace eng {

// A camera's list: written inline as a record, as the name of a list asset
// (scenes/cameras/<name>.json), or null for none.
struct TPCameraListRef {
    // For a file this is the file name without ".json"; for an inline record it is the record's
    // own Name, so the two can differ for the same list.
    std::string name;
    // Copies of the reference share one list, and const keeps a holder from changing it for the
    // others.
    std::shared_ptr<const TPCameraListData> asset;
    // Tests the loaded list and not the name, so an inline list with an empty Name still counts as
    // present.
    explicit operator bool() const { return asset != nullptr; }
};

} // namespace eng

template <> struct eng::FieldCodec<eng::TPCameraListRef> : eng::PlainCopy<eng::TPCameraListRef> {
    static std::string name() { return "camera state list"; }
    // Written inline, whichever way it was read, so the written scene needs no list file.
    static Json write(const eng::TPCameraListRef& v, WriteContext& c) {
        return v.asset ? FieldCodec<eng::TPCameraListData>::write(*v.asset, c) : Json();
    }
    static void read(const Json& j, eng::TPCameraListRef& v, ReadContext& c) {
        // Clears the old value first, so null leaves neither a name nor a list behind, and write()
        // turns that back into null.
        v = {};
        if (j.is_null()) return;
        // Filled while still mutable and moved into v.asset only after reading, where it becomes
        // const.
        auto list = std::make_shared<eng::TPCameraListData>();
        if (j.is_object()) {
            FieldCodec<eng::TPCameraListData>::read(j, *list, c);
            v.name = list->Name;
            v.asset = std::move(list);
            return;
        }
        // The steps after each failed check count on fail() not returning: the get below needs a
        // string, and the parse further down needs an open file.
        if (!j.is_string())
            c.fail(std::string("expected a camera list, its name or null, got ") + jsonTypeName(j));
        v.name = j.get<std::string>();
        // The name must stay a single file directly in the cameras folder, so separators and a
        // leading dot are refused: "Hero" leads to cameras/Hero.json, while "../Hero" fails.
        if (v.name.empty() || v.name.find_first_of("/\\") != std::string::npos || v.name[0] == '.')
            c.fail("\"" + v.name + "\" is not a camera list name");
        auto file = c.engine().project().scenesDir / "cameras" / (v.name + ".json");
        std::ifstream in(file);
        if (!in) c.fail("no camera list " + file.string());
        // The false argument turns off parse exceptions; a malformed file then yields a discarded
        // value, which is reported through fail() like the other errors.
        Json doc = Json::parse(in, nullptr, false);
        // A second context carries the list file's path, so an error inside the list points to
        // that file and not to the scene that names it.
        ReadContext inner(c.engine(), file.string());
        if (doc.is_discarded()) inner.fail("not valid JSON");
        FieldCodec<eng::TPCameraListData>::read(doc, *list, inner);
        v.asset = std::move(list);
    }
};
