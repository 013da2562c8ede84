/*
 * Draws an in-game inspector over the running scene with Dear ImGui, in an ImGui context of its
 * own. SDL events enter through handleEvent, and draw builds and renders one ImGui frame from the
 * panels; both make that context current first. The panels share one State: the selection, the
 * pause flag and owed steps, the fault texts and the log lines. Component field widgets and
 * Inspector::edit meet in State::apply, which writes the field and traces the change. Pausing only
 * sets a flag here, so the code that runs the engine has to ask paused and takeStep before each
 * frame.
 */
#include "platform/window/inspector.h"

// The browser build goes without the inspector and so without ImGui.
#ifdef GAME_INSPECTOR

#include "platform/core/field_edit.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/profiler.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/window/imgui_gles.h"

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace eng::window {

namespace {

// The most lines the log keeps: with 4000 held, the next one pushes out the oldest.
constexpr std::size_t kMaxLines = 4000;

// Both strings are owned copies, because the kind reaches the monitor as a view that need not
// outlive the call.
struct TraceLine {
    std::string kind;
    std::string text;
};

// The trace kinds' panel colours, by phase of the graph.
ImU32 phaseColour(std::size_t i) {
    static const ImU32 colours[] = {
        IM_COL32(230, 90, 70, 255),   IM_COL32(240, 170, 60, 255),  IM_COL32(240, 220, 80, 255),
        IM_COL32(150, 210, 80, 255),  IM_COL32(80, 200, 140, 255),  IM_COL32(70, 190, 210, 255),
        IM_COL32(90, 140, 230, 255),  IM_COL32(140, 110, 230, 255), IM_COL32(200, 100, 220, 255),
        IM_COL32(160, 160, 160, 255), IM_COL32(110, 110, 130, 255), IM_COL32(70, 120, 200, 255),
        IM_COL32(120, 190, 240, 255), IM_COL32(230, 130, 180, 255), IM_COL32(250, 210, 150, 255),
        IM_COL32(200, 230, 200, 255), IM_COL32(255, 255, 255, 255), IM_COL32(90, 90, 90, 255)};
    // The index wraps, so phase 18 would get the colour of phase 0 again. The graph and its table
    // both colour by phase index, which is what makes the swatches match the columns.
    return colours[i % (sizeof colours / sizeof colours[0])];
}

} // namespace

// Lives on the heap, so its address stays the same for the trace monitor, which holds a raw
// pointer to it.
struct Inspector::State {
    Engine& engine;
    SDL_Window* window;
    ImGuiContext* context = nullptr;
    std::unique_ptr<ImGuiGles> renderer;
    bool shown = false;
    // Read through get() and tested for null before use, since there may be no selected object.
    Ref<GameObject> selected;
    bool paused = false;
    // Frames still owed while paused: the step button adds one, takeStep uses one up, and
    // setPaused(false) drops the rest.
    int steps = 0;
    // Why the last reload failed; empty means the fault panel stays away.
    std::string fault;
    // Why the last edit was refused; the next edit that apply accepts clears it.
    std::string editFault;

    // The log and trace panel: lines from the trace monitor (any thread).
    mutable std::mutex linesMutex;
    // Guarded by linesMutex, newest at the back.
    std::deque<TraceLine> lines;
    std::map<std::string, bool> kinds; // seen kinds, and whether they show
    ImGuiTextFilter textFilter;
    bool followNewest = true;

    // Physics debug drawing.
    bool drawColliders = false, drawTriggers = false, drawContacts = false, drawRays = false;

    // Text being typed into a field, kept until Enter or the widget lets go.
    std::map<ImGuiID, std::string> buffers;
    // The text fields that were active in the last drawn frame, and those found active so far in
    // this one. draw swaps the two once the panels are done.
    std::set<ImGuiID> activeBefore, activeNow;

    State(Engine& e, SDL_Window* w) : engine(e), window(w) {}

    // May run on any thread, so it touches nothing but the locked deque. One line in and at most
    // one out keeps the size within kMaxLines.
    void addLine(std::string_view kind, const std::string& line) {
        std::lock_guard lock(linesMutex);
        lines.push_back({std::string(kind), line});
        if (lines.size() > kMaxLines) lines.pop_front();
    }

    // ---- panels
    void sceneTree();
    void objectNode(GameObject& o);
    void objectPanel();
    void componentFields(Component& c);
    // True only when the user changed the value and apply accepted it.
    bool fieldWidget(Component& c, const FieldInfo& f);
    // True on the frame Enter is pressed, with the typed text in out; otherwise out is left as it
    // was.
    bool textEdit(const char* label, const std::string& current, std::string& out);
    void logPanel();
    void timePanel();
    void physicsPanel();
    void physicsOverlay();
    void profilerPanel();
    void faultPanel();
    bool apply(Component& c, std::string_view field, const Json& value, std::string& error);
    // For the widgets, which have no use for the error text: the other overload has already put it
    // in editFault for the object panel.
    bool apply(Component& c, const FieldInfo& f, const Json& value) {
        std::string error;
        return apply(c, f.name, value, error);
    }
};

// The window's GL context must already be current, because the SDL backend is given whatever
// SDL_GL_GetCurrentContext returns and the fonts are uploaded here too.
Inspector::Inspector(Engine& engine, SDL_Window* window, bool gles)
    : s_(std::make_unique<State>(engine, window)) {
    IMGUI_CHECKVERSION();
    // Another part of the program may have an ImGui context in use, so it is remembered and put
    // back after the setup.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    s_->context = ImGui::CreateContext();
    ImGui::SetCurrentContext(s_->context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // panel places are not saved next to the player's data
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui::GetStyle().Alpha = 0.95f;
    ImGui_ImplSDL2_InitForOpenGL(window, SDL_GL_GetCurrentContext());
    s_->renderer = std::make_unique<ImGuiGles>(gles);
    s_->renderer->uploadFonts();
    if (previous) ImGui::SetCurrentContext(previous);
    State* st = s_.get();
    // The callback keeps a plain pointer to the State, so the destructor has to unhook it before
    // the State goes.
    Trace::setMonitor(
        [st](std::string_view kind, const std::string& line) { st->addLine(kind, line); });
}

// The order matters. The monitor goes first, so that no new trace line is sent to a dying State.
// The renderer and the SDL backend are then shut down while their ImGui context is current and
// still exists, and the context is destroyed last.
Inspector::~Inspector() {
    Trace::setMonitor(nullptr);
    if (auto* physics = s_->engine.system<PhysicsWorld>()) physics->recordDebug = false;
    ImGui::SetCurrentContext(s_->context);
    s_->renderer.reset();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(s_->context);
}

bool Inspector::shown() const {
    return s_->shown;
}

void Inspector::setShown(bool on) {
    // A call that changes nothing returns here, so the trace gets one line for each real opening
    // or closing.
    if (on == s_->shown) return;
    s_->shown = on;
    if (Trace::enabled()) Trace::emit("tools", on ? "inspector open" : "inspector closed");
}

// True means ImGui wants the event, so the caller can keep it from the game. While hidden, the
// inspector neither sees nor claims events.
bool Inspector::handleEvent(const SDL_Event& e) {
    if (!s_->shown) return false;
    ImGui::SetCurrentContext(s_->context);
    ImGui_ImplSDL2_ProcessEvent(&e);
    ImGuiIO& io = ImGui::GetIO();
    switch (e.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        return io.WantCaptureMouse;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
        // ImGui works these flags out in NewFrame, so the answer reflects the last drawn frame.
        // WantTextInput covers a text field that is being typed in.
        return io.WantCaptureKeyboard || io.WantTextInput;
    default:
        // Other events, such as window events, were still passed to ImGui above but are not
        // claimed.
        return false;
    }
}

void Inspector::select(GameObject* o) {
    s_->selected.reset(o);
}

GameObject* Inspector::selected() const {
    return s_->selected.get();
}

bool Inspector::paused() const {
    return s_->paused;
}

void Inspector::setPaused(bool on) {
    s_->paused = on;
    // Without this, steps asked for but not taken would run at the next pause.
    if (!on) s_->steps = 0;
}

// Hands out each owed step once: after two clicks on the step button it returns true twice, then
// false until the next click.
bool Inspector::takeStep() {
    if (!s_->paused || s_->steps == 0) return false;
    --s_->steps;
    return true;
}

void Inspector::setFault(std::string fault) {
    s_->fault = std::move(fault);
    // The parameter has been moved from, so the test reads the stored text. A new fault opens the
    // inspector to be seen; an empty one only removes the message.
    if (!s_->fault.empty()) setShown(true);
}

const std::string& Inspector::fault() const {
    return s_->fault;
}

std::size_t Inspector::lineCount() const {
    // Another thread may be adding a line at this moment.
    std::lock_guard lock(s_->linesMutex);
    return s_->lines.size();
}

// Works whether or not the inspector is shown, and leaves the selection alone. A failed lookup or
// a refused value is reported in error and also in the object panel.
bool Inspector::edit(std::string_view path, std::string_view typeName, int index,
                     std::string_view field, const Json& value, std::string& error) {
    Component* c = findComponent(s_->engine, path, typeName, index, error);
    if (!c) {
        s_->editFault = error;
        return false;
    }
    return s_->apply(*c, field, value, error);
}

bool Inspector::State::apply(Component& c, std::string_view field, const Json& value,
                             std::string& error) {
    if (!setField(c, field, value, error)) {
        editFault = error;
        return false;
    }
    editFault.clear();
    // Checking enabled first saves building the text when nobody traces. An indent of -1 keeps the
    // JSON on one line, and the replace handler swaps invalid UTF-8 for a replacement character
    // where dump would otherwise throw.
    if (Trace::enabled())
        Trace::emit("tools", "set " + c.gameObject().path() + " " + c.type().name() + "." +
                                 std::string(field) + " " +
                                 value.dump(-1, ' ', false, Json::error_handler_t::replace));
    return true;
}

void Inspector::draw(int w, int h) {
    State& s = *s_;
    if (!s.shown) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(s.context);
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    // textEdit fills this set again as the panels are drawn.
    s.activeNow.clear();

    // Goes to the background draw list, behind the windows. It runs before the panel that holds
    // its tick boxes, so a new tick shows from the next frame on.
    s.physicsOverlay();
    s.sceneTree();
    s.objectPanel();
    s.logPanel();
    s.timePanel();
    s.profilerPanel();
    s.faultPanel();

    // Buffers of fields that were not active this frame are dropped. Type 12 into a field and
    // click elsewhere without Enter: its id is missing from the set, the buffer goes, and the next
    // frame shows the stored value again.
    s.activeBefore.swap(s.activeNow);
    for (auto it = s.buffers.begin(); it != s.buffers.end();)
        it = s.activeBefore.count(it->first) ? std::next(it) : s.buffers.erase(it);
    ImGui::Render();
    s.renderer->render(*ImGui::GetDrawData(), w, h);
    // Gives the caller back the context it had current on entry.
    if (previous && previous != s.context) ImGui::SetCurrentContext(previous);
}

// ---------------------------------------------------------------- scene tree

void Inspector::State::objectNode(GameObject& o) {
    // With OpenOnArrow a click on the name does not unfold the node, which leaves that click free
    // for selecting.
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_SpanAvailWidth;
    if (o.children().empty()) flags |= ImGuiTreeNodeFlags_Leaf;
    if (selected.get() == &o) flags |= ImGuiTreeNodeFlags_Selected;
    // Read once, so that the push and the pop of the grey colour below always match.
    const bool active = o.activeInHierarchy();
    if (!active) ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(140, 140, 140, 255));
    // The object's address serves as the ImGui id, so siblings with the same name stay apart. The
    // name goes through "%s" so that a percent sign in it is not taken as a format.
    bool open = ImGui::TreeNodeEx(&o, flags, "%s", o.name.c_str());
    if (!active) ImGui::PopStyleColor();
    // Asks about the last item drawn, so it must come before the tag and layer text. A click that
    // folds or unfolds the node leaves the selection as it was.
    if (ImGui::IsItemClicked() && !ImGui::IsItemToggledOpen()) selected.reset(&o);
    // Only a tag or layer that differs from the default is shown. Tag Enemy on unnamed layer 8
    // reads "Enemy / 8"; an untagged object there reads just "8".
    if (o.tag != "Untagged" || o.layer != 0) {
        ImGui::SameLine();
        std::string layer = engine.layerToName(o.layer);
        ImGui::TextDisabled("%s%s%s", o.tag != "Untagged" ? o.tag.c_str() : "",
                            o.tag != "Untagged" && o.layer ? " / " : "",
                            o.layer ? (layer.empty() ? std::to_string(o.layer) : layer).c_str()
                                    : "");
    }
    // TreePop belongs only to a node that reported itself open. Children of a folded node are not
    // visited at all.
    if (open) {
        for (const auto& ch : o.children())
            objectNode(*ch);
        ImGui::TreePop();
    }
}

void Inspector::State::sceneTree() {
    // FirstUseEver places the window only when ImGui has no earlier place for it. As no ini file
    // is read, each run starts from this layout.
    ImGui::SetNextWindowPos({8, 8}, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize({300, 420}, ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Scene")) {
        ImGui::Text("%s  (%zu roots)", engine.activeSceneName().c_str(), engine.roots().size());
        ImGui::TextDisabled("F5 reload  F10 screenshot  F12 close");
        ImGui::Separator();
        for (const auto& r : engine.roots())
            objectNode(*r);
    }
    // ImGui wants End after each Begin, even one that returned false for a folded window, so it
    // stands outside the if.
    ImGui::End();
}

// ---------------------------------------------------------------- selected object

bool Inspector::State::textEdit(const char* label, const std::string& current, std::string& out) {
    // The id mixes the label with the ids pushed around it, so equal field names in two components
    // get separate buffers.
    ImGuiID id = ImGui::GetID(label);
    std::string& buf = buffers[id];
    // While the field is being typed in, the buffer is left alone; reloading it each frame would
    // wipe the typing. Otherwise it follows the live value.
    if (!activeBefore.count(id)) buf = current;
    bool enter = ImGui::InputText(label, &buf, ImGuiInputTextFlags_EnterReturnsTrue);
    // Refers to the InputText just above, so no other widget may come between them.
    if (ImGui::IsItemActive()) activeNow.insert(id);
    if (enter) {
        out = buf;
        return true;
    }
    return false;
}

bool Inspector::State::fieldWidget(Component& c, const FieldInfo& f) {
    // Each branch below tests both the declared type and the form of the JSON. A value that fits
    // no branch falls through to the raw JSON editor at the end.
    Json v = fieldValue(c, f);
    const std::string& type = f.typeName;
    const char* label = f.name.c_str();
    // Fills out only from an array of exactly n numbers; anything else gives false and sends the
    // field on to the next branch.
    auto numbers = [&](std::size_t n, float* out) {
        if (!v.is_array() || v.size() != n) return false;
        for (std::size_t i = 0; i < n; ++i) {
            if (!v[i].is_number()) return false;
            out[i] = v[i].get<float>();
        }
        return true;
    };
    auto toJson = [](const float* x, std::size_t n) { return writeNumbers(x, n); };
    if (type == "bool" && v.is_boolean()) {
        bool b = v.get<bool>();
        if (ImGui::Checkbox(label, &b)) return apply(c, f, b);
        return false;
    }
    if (type == "integer" && v.is_number_integer()) {
        long long x = v.get<long long>();
        // InputInt works on a 32-bit int. A larger value such as 3000000000 is not cut down but
        // goes on to the JSON editor.
        if (x >= INT32_MIN && x <= INT32_MAX) {
            int i = static_cast<int>(x);
            if (ImGui::InputInt(label, &i, 1, 10, ImGuiInputTextFlags_EnterReturnsTrue))
                return apply(c, f, i);
            return false;
        }
    }
    if (type == "number" && v.is_number()) {
        float x = v.get<float>();
        // The drag speed is one hundredth of the value but at least 0.01: a value of 50 moves by
        // 0.5 a pixel, 0.2 by 0.01. Equal limits of 0 and 0 mean no clamping.
        if (ImGui::DragFloat(label, &x, std::max(0.01f, std::fabs(x) * 0.01f), 0, 0, "%.4g"))
            return apply(c, f, writeFloat(x));
        return false;
    }
    float xs[4];
    // The last character gives the count: "vector3" yields '3' - '0' = 3. The names are compared
    // first, so the count is 2, 3 or 4 and fits in xs.
    if ((type == "vector2" || type == "vector3" || type == "vector4") &&
        numbers(static_cast<std::size_t>(type.back() - '0'), xs)) {
        std::size_t n = static_cast<std::size_t>(type.back() - '0');
        bool changed = n == 2   ? ImGui::DragFloat2(label, xs, 0.01f)
                       : n == 3 ? ImGui::DragFloat3(label, xs, 0.01f)
                                : ImGui::DragFloat4(label, xs, 0.01f);
        return changed && apply(c, f, toJson(xs, n));
    }
    if (type == "colour" && numbers(4, xs)) {
        // The HDR flag lets channels go above 1.
        if (ImGui::ColorEdit4(label, xs, ImGuiColorEditFlags_Float | ImGuiColorEditFlags_HDR))
            return apply(c, f, toJson(xs, 4));
        return false;
    }
    // Four quaternion numbers are read, but the widget shows Euler angles and passes three numbers
    // to apply. The angles are worked out anew from the quaternion each frame.
    if (type == "rotation" && numbers(4, xs)) {
        Vec3 e = Quat{xs[0], xs[1], xs[2], xs[3]}.eulerAngles();
        if (ImGui::DragFloat3(label, &e.x, 0.5f)) return apply(c, f, toJson(&e.x, 3));
        return false;
    }
    if (type == "text" && v.is_string()) {
        std::string out;
        if (textEdit(label, v.get<std::string>(), out)) return apply(c, f, out);
        return false;
    }
    // Anything else (references, records, lists, files): its scene-data JSON,
    // applied on Enter.
    std::string out;
    if (textEdit(label, v.dump(), out)) {
        // With exceptions turned off, bad text gives a discarded value. Typing [1, 2 and Enter
        // therefore sets editFault and leaves the field unchanged.
        Json parsed = Json::parse(out, nullptr, false);
        if (parsed.is_discarded()) {
            editFault = f.name + ": not JSON: " + out;
            return false;
        }
        return apply(c, f, parsed);
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s (%s): edit as JSON, Enter applies", label, type.c_str());
    return false;
}

void Inspector::State::componentFields(Component& c) {
    // The component's address as id keeps two components of the same type on one object from
    // sharing widget state.
    ImGui::PushID(&c);
    bool enabled = c.enabled();
    if (ImGui::Checkbox("##enabled", &enabled)) c.setEnabled(enabled);
    ImGui::SameLine();
    if (ImGui::CollapsingHeader(c.type().name().c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::Indent();
        if (c.type().fields().empty()) ImGui::TextDisabled("no fields");
        for (const FieldInfo& f : c.type().fields()) {
            ImGui::PushID(f.name.c_str());
            fieldWidget(c, f);
            ImGui::PopID();
        }
        ImGui::Unindent();
    }
    ImGui::PopID();
}

void Inspector::State::objectPanel() {
    ImGui::SetNextWindowPos({316, 8}, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize({380, 520}, ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Object")) {
        GameObject* o = selected.get();
        if (!o) {
            ImGui::TextDisabled("select an object in the scene tree");
        } else {
            ImGui::Text("%s", o->path().c_str());
            bool active = o->activeSelf();
            // The box edits the object's own flag while the text beside it reports the state in
            // the hierarchy, so the two can differ.
            if (ImGui::Checkbox("active", &active)) o->setActive(active);
            ImGui::SameLine();
            ImGui::TextDisabled("%s",
                                o->activeInHierarchy() ? "in the hierarchy" : "(hidden above)");
            std::string tag;
            // Tag, layer and transform are set straight on the object. The "set" trace line and
            // editFault belong to component fields, which go through apply.
            if (textEdit("tag", o->tag, tag)) o->tag = tag;
            int layer = o->layer;
            std::string layerName = engine.layerToName(layer);
            // Only layers 0 to 31 are taken; typing 32 leaves the object on its old layer.
            if (ImGui::InputInt("layer", &layer) && layer >= 0 && layer <= 31) o->layer = layer;
            if (!layerName.empty()) {
                ImGui::SameLine();
                ImGui::TextDisabled("%s", layerName.c_str());
            }
            Transform& t = o->transform();
            // This widget and the two after it edit a local copy, written back only on frames
            // where the user changed it.
            Vec3 p = t.localPosition();
            if (ImGui::DragFloat3("position", &p.x, 0.01f)) t.setLocalPosition(p);
            Vec3 e = t.localEulerAngles();
            if (ImGui::DragFloat3("rotation", &e.x, 0.5f)) t.setLocalEulerAngles(e);
            Vec3 sc = t.localScale();
            if (ImGui::DragFloat3("scale", &sc.x, 0.01f)) t.setLocalScale(sc);
            ImGui::Separator();
            for (const auto& c : o->components())
                componentFields(*c);
            if (!editFault.empty()) {
                ImGui::Separator();
                ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 120, 100, 255));
                ImGui::TextWrapped("%s", editFault.c_str());
                ImGui::PopStyleColor();
            }
        }
    }
    ImGui::End();
}

// ---------------------------------------------------------------- log and trace

void Inspector::State::logPanel() {
    ImGui::SetNextWindowPos({8, 440}, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize({688, 260}, ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Log and trace")) {
        // Held for the whole panel, so the deque cannot change under the loops; a thread that adds
        // a line waits. Do not emit a trace in this block: if the monitor ran on this thread,
        // addLine would lock the same non-recursive mutex again.
        std::lock_guard lock(linesMutex);
        // try_emplace leaves a known kind alone, so a box the user unticked stays unticked; a new
        // kind starts out shown.
        for (const TraceLine& l : lines)
            kinds.try_emplace(l.kind, true);
        for (auto& [kind, on] : kinds) {
            ImGui::Checkbox(kind.c_str(), &on);
            ImGui::SameLine();
        }
        // Empties the lines but not the kinds, so the tick boxes and their settings remain.
        if (ImGui::Button("clear")) lines.clear();
        textFilter.Draw("filter", 240);
        ImGui::SameLine();
        ImGui::Checkbox("follow", &followNewest);
        ImGui::Separator();
        ImGui::BeginChild("lines", {0, 0}, false, ImGuiWindowFlags_HorizontalScrollbar);
        for (const TraceLine& l : lines) {
            auto it = kinds.find(l.kind);
            if (it != kinds.end() && !it->second) continue;
            if (!textFilter.PassFilter(l.text.c_str())) continue;
            ImGui::TextUnformatted(l.text.c_str());
        }
        // Called after the last line, with 1.0 to bring that line to the bottom. It happens every
        // frame, so scrolling back needs "follow" turned off.
        if (followNewest) ImGui::SetScrollHereY(1.0f);
        ImGui::EndChild();
    }
    ImGui::End();
}

// ---------------------------------------------------------------- time

void Inspector::State::timePanel() {
    ImGui::SetNextWindowPos({704, 8}, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize({300, 190}, ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Time")) {
        const Time& t = engine.time();
        ImGui::Text("frame %llu   game time %.2f s", static_cast<unsigned long long>(t.frameCount),
                    t.time);
        float scale = engine.timeScale();
        if (ImGui::SliderFloat("time scale", &scale, 0, 4, "%.2f")) engine.setTimeScale(scale);
        ImGui::Checkbox("pause", &paused);
        ImGui::SameLine();
        if (ImGui::Button("step one frame")) {
            // A step implies a pause, because takeStep gives nothing while paused is false.
            paused = true;
            ++steps;
        }
        ImGui::Separator();
        // Draws into this window, so it must stay between Begin and End. While the window is
        // folded it does not run, and recordDebug keeps its last value.
        physicsPanel();
    }
    ImGui::End();
}

// ---------------------------------------------------------------- physics

void Inspector::State::physicsPanel() {
    ImGui::TextUnformatted("physics drawing");
    ImGui::Checkbox("colliders", &drawColliders);
    ImGui::SameLine();
    ImGui::Checkbox("triggers", &drawTriggers);
    ImGui::SameLine();
    ImGui::Checkbox("contacts", &drawContacts);
    ImGui::SameLine();
    ImGui::Checkbox("rays", &drawRays);
    // The physics system records contacts and queries only on request. Collider and trigger
    // outlines are read from the scene and need no recording.
    if (auto* physics = engine.system<PhysicsWorld>())
        physics->recordDebug = drawContacts || drawRays;
}

void Inspector::State::physicsOverlay() {
    if (!drawColliders && !drawTriggers && !drawContacts && !drawRays) return;
    Camera* cam = Camera::main(engine);
    if (!cam) return;
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    // Refuses points at or before the near plane, which have no sensible screen place. Viewport y
    // runs upwards and screen y downwards, hence 1 - y: on a 1280 by 720 display, (0.5, 0.25)
    // lands at (640, 540).
    auto project = [&](Vec3 world, ImVec2& out) {
        Vec3 v = cam->worldToViewportPoint(world);
        if (v.z <= cam->nearClipPlane) return false;
        out = {v.x * size.x, (1 - v.y) * size.y};
        return true;
    };
    // A line with either end refused by project is left out whole, not clipped, so shapes close to
    // the camera can lose edges.
    auto line = [&](Vec3 a, Vec3 b, ImU32 col, float thick = 1.5f) {
        ImVec2 pa, pb;
        if (project(a, pa) && project(b, pb)) dl->AddLine(pa, pb, col, thick);
    };
    // Works in the collider's local space and lets m carry each point to the world, so scale
    // stretches the outline too. u and v must be perpendicular unit vectors; at i = 6 of 24 the
    // angle is a quarter turn and the point is centre + v * r.
    auto circle = [&](const Mat4& m, Vec3 centre, float r, Vec3 u, Vec3 v, ImU32 col) {
        constexpr int kSegments = 24;
        Vec3 prev = m.transformPoint(centre + u * r);
        for (int i = 1; i <= kSegments; ++i) {
            float a = 2 * kPi * static_cast<float>(i) / kSegments;
            Vec3 next = m.transformPoint(centre + (u * std::cos(a) + v * std::sin(a)) * r);
            line(prev, next, col);
            prev = next;
        }
    };
    if (drawColliders || drawTriggers) {
        for (const auto& root : engine.roots())
            for (Collider* c : root->getComponentsInChildren<Collider>()) {
                if (!c->isActiveAndEnabled()) continue;
                // A trigger follows the triggers box, any other collider the colliders box.
                if (c->isTrigger ? !drawTriggers : !drawColliders) continue;
                ImU32 col = c->isTrigger             ? IM_COL32(255, 200, 40, 230)
                            : c->attachedRigidbody() ? IM_COL32(90, 220, 255, 230)
                                                     : IM_COL32(80, 255, 120, 200);
                Collider::ShapeDesc d = c->shapeDesc();
                const Mat4& m = c->transform().localToWorld();
                if (d.shape == Collider::Shape::Box) {
                    Vec3 h = d.size * 0.5f;
                    Vec3 corner[8];
                    // The three low bits of i pick the signs of x, y and z: i = 5 is binary 101,
                    // the corner at +x, -y, +z.
                    for (int i = 0; i < 8; ++i)
                        corner[i] =
                            m.transformPoint(d.center + Vec3{i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y,
                                                             i & 4 ? h.z : -h.z});
                    // Each edge joins two corners whose numbers differ in one bit: the first row
                    // runs along x, the second along y, the third along z. A change to the corner
                    // numbering must be matched here.
                    static constexpr int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7},
                                                          {0, 2}, {1, 3}, {4, 6}, {5, 7},
                                                          {0, 4}, {1, 5}, {2, 6}, {3, 7}};
                    for (const auto& e : kEdges)
                        line(corner[e[0]], corner[e[1]], col);
                } else if (d.shape == Collider::Shape::Sphere) {
                    // Three circles, in the xy, xz and yz planes, stand for the sphere.
                    circle(m, d.center, d.radius, {1, 0, 0}, {0, 1, 0}, col);
                    circle(m, d.center, d.radius, {1, 0, 0}, {0, 0, 1}, col);
                    circle(m, d.center, d.radius, {0, 1, 0}, {0, 0, 1}, col);
                } else if (d.shape == Collider::Shape::Capsule) {
                    // 0 is x and 2 is z; any other value counts as y.
                    Vec3 axis = d.axis == 0   ? Vec3{1, 0, 0}
                                : d.axis == 2 ? Vec3{0, 0, 1}
                                              : Vec3{0, 1, 0};
                    // Any unit vector perpendicular to the axis will do; the cross product then
                    // gives the third direction.
                    Vec3 u = d.axis == 0 ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
                    Vec3 v = cross(axis, u);
                    // The height includes both round ends: height 2 and radius 0.5 leave half =
                    // 0.5. A height below twice the radius is held at 0, which puts both ends at
                    // the centre.
                    float half = std::max(0.0f, d.height * 0.5f - d.radius);
                    Vec3 top = d.center + axis * half, bottom = d.center - axis * half;
                    circle(m, top, d.radius, u, v, col);
                    circle(m, bottom, d.radius, u, v, col);
                    circle(m, d.center, d.radius, u, axis, col);
                    for (Vec3 side : {u, u * -1.0f, v, v * -1.0f})
                        line(m.transformPoint(top + side * d.radius),
                             m.transformPoint(bottom + side * d.radius), col);
                }
            }
    }
    auto* physics = engine.system<PhysicsWorld>();
    // The outlines above do not need the physics system, so this test comes after them.
    if (!physics) return;
    if (drawContacts)
        for (const PhysicsWorld::DebugContact& c : physics->recentContacts()) {
            ImVec2 p;
            if (project(c.point, p)) dl->AddCircleFilled(p, 4, IM_COL32(255, 60, 60, 255));
            line(c.point, c.point + c.normal * 0.5f, IM_COL32(255, 60, 60, 255), 2);
        }
    if (drawRays)
        for (const PhysicsWorld::DebugQuery& q : physics->recentQueries()) {
            ImU32 col = q.hit ? IM_COL32(255, 90, 200, 255) : IM_COL32(200, 200, 255, 160);
            // Queries with a radius are drawn thicker than plain rays.
            line(q.origin, q.end, col, q.radius > 0 ? 3.0f : 1.5f);
            ImVec2 p;
            if (q.hit && project(q.end, p)) dl->AddCircle(p, 5, col, 12, 2);
        }
}

// ---------------------------------------------------------------- profiler

void Inspector::State::profilerPanel() {
    ImGui::SetNextWindowPos({704, 206}, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize({560, 360}, ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Frame time")) {
        const FrameProfiler& p = engine.profiler();
        const std::size_t n = p.count();
        // Handled first because last() is dereferenced below and the means divide by n.
        if (n == 0) {
            ImGui::TextDisabled("no frame yet");
        } else {
            // Starting at 1 ms keeps the divisions by peak away from zero and stops very short
            // frames from filling the graph.
            float peak = 1;
            for (std::size_t i = 0; i < n; ++i)
                peak = std::max(peak, p.at(i).totalMs);
            const FrameTimes& last = *p.last();
            ImGui::Text("frame %llu: %.2f ms  (%.0f frames/s)  peak %.2f ms",
                        static_cast<unsigned long long>(last.frame), last.totalMs,
                        last.totalMs > 0 ? 1000 / last.totalMs : 0.0f, peak);
            // One column per frame, its phases stacked from the bottom.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const float gw = std::max(200.0f, ImGui::GetContentRegionAvail().x), gh = 120;
            ImDrawList* dl = ImGui::GetWindowDrawList();
            dl->AddRectFilled(at, {at.x + gw, at.y + gh}, IM_COL32(20, 20, 25, 255));
            // Sized for a full history, so columns keep their width while the history fills up.
            const float colW = gw / static_cast<float>(FrameProfiler::kHistory);
            for (std::size_t i = 0; i < n; ++i) {
                const FrameTimes& f = p.at(i);
                // The newest frame, i = n - 1, sits one column in from the right edge, and older
                // ones go leftwards.
                float x = at.x + gw - static_cast<float>(n - i) * colW;
                float y = at.y + gh;
                for (std::size_t k = 0; k < kFramePhaseCount; ++k) {
                    // Heights are relative to the peak: a phase of 8 ms under a peak of 16 ms
                    // takes 60 of the 120 pixels.
                    float hpx = f.ms[k] / peak * gh;
                    if (hpx <= 0) continue;
                    dl->AddRectFilled({x, y - hpx}, {x + std::max(1.0f, colW), y}, phaseColour(k));
                    y -= hpx;
                }
                // Marks the frame's total time; a gap between the stack and this line is time that
                // the phases do not account for.
                float top = at.y + gh - f.totalMs / peak * gh;
                dl->AddLine({x, top}, {x + colW, top}, IM_COL32(255, 255, 255, 120));
            }
            // The time of one frame at 60 frames a second. The line is left out when the peak is
            // no longer than that, as it would fall on or above the top edge.
            float ms16 = at.y + gh - 16.667f / peak * gh;
            if (ms16 > at.y)
                dl->AddLine({at.x, ms16}, {at.x + gw, ms16}, IM_COL32(255, 80, 80, 160));
            // Drawing to the draw list does not move ImGui's cursor, so this reserves the space
            // and the table comes below the graph.
            ImGui::Dummy({gw, gh});
            if (ImGui::BeginTable("phases", 3, ImGuiTableFlags_SizingStretchProp)) {
                ImGui::TableSetupColumn("phase");
                ImGui::TableSetupColumn("last ms");
                ImGui::TableSetupColumn("mean ms");
                ImGui::TableHeadersRow();
                for (std::size_t k = 0; k < kFramePhaseCount; ++k) {
                    double sum = 0;
                    for (std::size_t i = 0; i < n; ++i)
                        sum += p.at(i).ms[k];
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::ColorButton("##c", ImGui::ColorConvertU32ToFloat4(phaseColour(k)),
                                       ImGuiColorEditFlags_NoTooltip, {10, 10});
                    ImGui::SameLine();
                    ImGui::TextUnformatted(framePhaseName(static_cast<FramePhase>(k)));
                    ImGui::TableNextColumn();
                    ImGui::Text("%.3f", last.ms[k]);
                    ImGui::TableNextColumn();
                    ImGui::Text("%.3f", sum / static_cast<double>(n));
                }
                ImGui::EndTable();
            }
        }
    }
    ImGui::End();
}

void Inspector::State::faultPanel() {
    if (fault.empty()) return;
    ImGui::SetNextWindowPos({320, 540}, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize({640, 120}, ImGuiCond_FirstUseEver);
    // The background colour has to be pushed before Begin, which draws the window's background,
    // and is popped after End.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(90, 20, 20, 240));
    if (ImGui::Begin("Reload failed")) {
        ImGui::TextWrapped("%s", fault.c_str());
        ImGui::TextDisabled("the running scene was kept; fix the file and press F5 again");
        if (ImGui::Button("dismiss")) fault.clear();
    }
    ImGui::End();
    ImGui::PopStyleColor();
}

} // namespace eng::window

#endif // GAME_INSPECTOR
