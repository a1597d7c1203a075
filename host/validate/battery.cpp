/*
 * Runs the validation cases against one module file; RunCase maps a case name to the function that
 * runs it. Each case opens a Session, which ends every loaded module, resets the host and loads
 * the file, so the leak report and the violation count cover only this case. A case fails on a
 * wrong answer, on a recorded violation or on blocks left live after unload. The render cases hand
 * off to RunPortalLifecycle. FormatOutcome writes the result as "@" lines that ParseOutcome reads
 * back in the parent process.
 */
#include "validate/battery.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "module/plugin_node.h"
#include "table/host.h"
#include "validate/portal_lifecycle.h"

namespace rh::validate {

namespace {

using Result = CaseOutcome::Result;

// These helpers carry no allocation count; only PortalRender fills that field.
CaseOutcome Pass(std::string detail) { return CaseOutcome{Result::Pass, std::move(detail), std::nullopt}; }
CaseOutcome Fail(std::string detail) { return CaseOutcome{Result::Fail, std::move(detail), std::nullopt}; }
CaseOutcome Skip(std::string detail) { return CaseOutcome{Result::Skip, std::move(detail), std::nullopt}; }

std::string Number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// A started module of a host with nothing else loaded and nothing observed yet, unloaded
// when it goes.
class Session {
public:
    // Ending all modules and resetting the host come before the load, so earlier leaks and
    // violations are not counted against this module. With `start` false, the caller drives
    // start-up itself.
    explicit Session(Host& host, const std::string& file, bool start = true) : host_(host) {
        host_.modules().EndAll();
        host_.Reset();
        module_ = host_.modules().Load(file, error_);
        if (module_ && start) started_ = module_->StartUp();
    }
    // Unloading in the destructor covers every early return in a case. A case that already called
    // End gets nothing more done here, because module_ is null by then.
    ~Session() { End(); }

    module::Module* module() const { return module_; }
    bool started() const { return started_; }
    const std::string& error() const { return error_; }

    // Keeps only the plugins that this session's module registered.
    std::vector<const HPlugin*> Plugins() const {
        std::vector<const HPlugin*> own;
        for (const HPlugin* p : host_.plugins().All())
            if (module_ && p->owner == module_) own.push_back(p);
        return own;
    }

    // Ends and unloads; the leak report (empty when nothing was left).
    std::string End() {
        // A second call returns an empty report.
        if (!module_) return {};
        std::string leaks = host_.modules().Unload(module_);
        module_ = nullptr;
        return leaks;
    }

private:
    Host& host_;
    module::Module* module_ = nullptr;
    bool started_ = false;
    std::string error_;
};

// Whether a stored value has the description's type.
bool HasType(const Value& v, int32_t dtype) {
    // Long and Bool are both stored as int32_t. A dtype not listed here accepts any stored value.
    switch (dtype) {
        case module::kDtypeReal: return std::holds_alternative<double>(v);
        case module::kDtypeLong:
        case module::kDtypeBool: return std::holds_alternative<int32_t>(v);
        case module::kDtypeTime: return std::holds_alternative<Time>(v);
        case module::kDtypeVector: return std::holds_alternative<Vec3>(v);
        case module::kDtypeString: return std::holds_alternative<std::string>(v);
        case module::kDtypeFilename: return std::holds_alternative<FilePath>(v);
        default: return true;
    }
}

// Only doubles and int32 values count as numbers. Times, vectors, strings and file names give
// nullopt, so the bounds checks pass over them.
std::optional<double> Numeric(const Value& v) {
    if (auto d = std::get_if<double>(&v)) return *d;
    if (auto l = std::get_if<int32_t>(&v)) return double(*l);
    return std::nullopt;
}

// Equal, both absent, or both NaN.
bool SameNumber(const std::optional<double>& a, const std::optional<double>& b) {
    // NaN never equals itself, so it is matched explicitly. This lets a refused set on a
    // NaN-holding parameter count as unchanged.
    if (!a.has_value() || !b.has_value()) return a.has_value() == b.has_value();
    return a.value() == b.value() || (std::isnan(a.value()) && std::isnan(b.value()));
}

bool WithinBounds(const module::Parameter& p, double v) {
    // NaN is always out of bounds, and a missing min or max leaves that side open; with min 0 and
    // max 1, the value 1 is within and 1.5 is not.
    return !std::isnan(v) && (!p.min || v >= *p.min) && (!p.max || v <= *p.max);
}

// Builds a one-level description id, the form that SetParameter is given below.
DescId Id(int32_t id, int32_t dtype) {
    DescId d{};
    d.depth = 1;
    d.level[0].id = id;
    d.level[0].dtype = dtype;
    return d;
}

// ---- the cases ----------------------------------------------------------------------------

CaseOutcome StartUp(Host& host, const std::string& file) {
    // The session is not started, so StartUp is called explicitly below. Its answers are only
    // listed, never judged, so the case passes once the load succeeds and start-up returns.
    Session s(host, file, false);
    if (!s.module()) return Fail("cannot load: " + s.error());
    const char* names[] = {"init", "message 1", "start"};
    s.module()->StartUp();
    std::string detail = "loaded;";
    const auto& steps = s.module()->steps();
    // Names at most the first three recorded steps, giving for example "loaded; init answered 1,
    // message 1 answered 1, start answered 1; ended".
    for (size_t i = 0; i < steps.size() && i < 3; ++i)
        detail += std::string(i ? "," : "") + " " + names[i] + " answered " + std::to_string(steps[i].answer);
    s.End();
    return Pass(detail + "; ended");
}

CaseOutcome Lifecycle(Host& host, const std::string& file) {
    std::string detail;
    {
        // An older host is refused and nothing is left behind.
        Session s(host, file, false);
        if (!s.module()) return Fail("cannot load: " + s.error());
        // The tables claim API version 12999 for this Init only. Passing null restores them before
        // any other step, and an answer of 1 means the old host was accepted.
        host.DecorateTables([](Host::TableEdit& edit) { edit.SetApiVersion(12999); });
        const int32_t init = s.module()->Init();
        host.DecorateTables(nullptr);
        if (init == 1) return Fail("a host of API version 12999 was accepted");
        const std::string leaks = s.End();
        if (!leaks.empty()) return Fail("after refusing an old host: " + leaks);
        detail = "old host refused (" + std::to_string(init) + ")";
    }
    Session s(host, file, false);
    if (!s.module()) return Fail("cannot load: " + s.error());
    module::Module& m = *s.module();
    // The version action is called before Init, so the module must answer it before it is
    // initialised.
    const int32_t version = m.Call(module::kActionVersion, nullptr, nullptr, nullptr);
    const int32_t init = m.Init();
    if (init != 1) return Fail("init answered " + std::to_string(init));
    const int32_t message = m.SendMessage(module::kMessageInitResources);
    if (message != 1) return Fail("message 1 answered " + std::to_string(message));
    const int32_t start = m.Start();
    if (start != 1) return Fail("start answered " + std::to_string(start));
    // An action the module does not know must answer kAnswerError, not success and not some other
    // code.
    const int32_t unknown = m.Call(99, nullptr, nullptr, nullptr);
    if (unknown != module::kAnswerError) return Fail("the unknown action 99 answered " + std::to_string(unknown));
    // The console line count is taken before End, while the module's output is still present.
    const size_t lines = host.console().LineCount();
    const std::string leaks = s.End();
    if (!leaks.empty()) return Fail("blocks live after the end: " + leaks);
    // Any violation since the session's reset fails the case; only the first recorded line is
    // shown.
    if (host.violations().Count() > 0) return Fail("handle check: " + host.violations().Lines()[0]);
    return Pass(detail + "; version " + std::to_string(version) + ", init, message 1, start, end answered 1; " +
                std::to_string(lines) + " console lines; nothing live after the end");
}

CaseOutcome Registrations(Host& host, const std::string& file) {
    Session s(host, file);
    if (!s.started()) return Fail("the module did not start: " + s.error());
    auto plugins = s.Plugins();
    if (plugins.empty()) return Fail("nothing registered");
    // A single refusal by the plugin registry fails the case, even when other plugins registered.
    const auto refusals = host.plugins().Refusals();
    if (!refusals.empty()) return Fail("refused: " + refusals[0]);
    std::string detail;
    for (const HPlugin* p : plugins) {
        if (p->name.empty()) return Fail(std::to_string(p->id) + " has no name");
        if (!p->allocator) return Fail(std::to_string(p->id) + " has no allocator");
        if (!p->entries)
            return Fail(std::to_string(p->id) +
                        (p->type == module::kPluginShader ? " has no shader entries" : " has no video-post entries"));
        if (!detail.empty()) detail += ", ";
        // Each plugin adds its id, its type name, "(hidden)" when hidden and the description's
        // name when there is one, separated by commas.
        detail += std::to_string(p->id) + " " + module::PluginTypeName(p->type) + (p->hidden() ? " (hidden)" : "") +
                  (p->description ? " " + p->description->name : "");
    }
    return Pass(detail);
}

CaseOutcome NodeDefaults(Host& host, const std::string& file) {
    Session s(host, file);
    if (!s.started()) return Fail("the module did not start: " + s.error());
    auto& memory = host.memory();
    std::string detail;
    for (const HPlugin* p : s.Plugins()) {
        // Only shaders and video posts get instances here; other plugin types are passed over.
        if (p->type != module::kPluginShader && p->type != module::kPluginVideoPost) continue;
        // Counted before the scope that holds the node. The node is destroyed at the scope's end,
        // so the comparison after it shows whether destruction freed all that creation allocated.
        const size_t live = memory.LiveCount();
        {
            auto node = module::PluginNode::Create(host.handles(), *p);
            if (!node) return Fail(std::to_string(p->id) + ": the allocator gave no instance");
            std::string values;
            for (const auto& [id, value] : node->data.data.values()) {
                const module::Parameter* param = p->description ? p->description->FindById(id) : nullptr;
                // A value whose id is absent from the description skips the type and bounds checks
                // but is still listed.
                if (param && !HasType(value, param->dtype))
                    return Fail(std::to_string(p->id) + ": parameter " + std::to_string(id) + " has the wrong type");
                auto v = Numeric(value);
                if (param && v && !WithinBounds(*param, *v))
                    return Fail(std::to_string(p->id) + ": parameter " + std::to_string(id) + " = " + Number(*v) +
                                " is out of its bounds");
                if (!values.empty()) values += " ";
                // A non-numeric value is listed by its id alone.
                values += std::to_string(id) + (v ? "=" + Number(*v) : "");
            }
            if (!detail.empty()) detail += "; ";
            detail += std::to_string(p->id) + ": " + (values.empty() ? "no values" : values);
        }
        if (memory.LiveCount() != live) return Fail(std::to_string(p->id) + ": destroying a node leaves blocks live");
    }
    const std::string leaks = s.End();
    if (!leaks.empty()) return Fail("blocks live after the end: " + leaks);
    // A plugin whose node holds no values still adds "no values", so Skip comes only when no
    // shader or video post was found.
    return detail.empty() ? Skip("no shader or video post") : Pass(detail);
}

// Renders through a prepared portal node from this thread; false when a colour is not finite.
bool FiniteSamples(module::PluginNode& node) {
    // Samples a 3×3 grid of u and v over 0, 0.5 and 1 with z at 0. Any channel that is infinite or
    // NaN in any of the nine colours gives false.
    for (double u : {0.0, 0.5, 1.0})
        for (double v : {0.0, 0.5, 1.0}) {
            module::ChannelData cd{};
            cd.p = Vec3{u, v, 0};
            Vec3 c = node.Output(cd);
            if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) return false;
        }
    return true;
}

CaseOutcome ParameterBounds(Host& host, const std::string& file, const std::string& work_dir) {
    Session s(host, file);
    if (!s.started()) return Fail("the module did not start: " + s.error());
    // FindPortalShader fills both ids. They are used only when it returns true.
    int32_t portal_id = 0, filename_param = 0;
    const bool portal = FindPortalShader(host.plugins(), *s.module(), portal_id, filename_param);
    int checked = 0, rendered = 0;
    for (const HPlugin* p : s.Plugins()) {
        if (!p->description || (p->type != module::kPluginShader && p->type != module::kPluginVideoPost)) continue;
        for (const module::Parameter& param : p->description->params) {
            // Only Real and Long parameters with at least one bound are tried.
            if ((param.dtype != module::kDtypeReal && param.dtype != module::kDtypeLong) || (!param.min && !param.max))
                continue;
            const double inf = std::numeric_limits<double>::infinity();
            // For a Long parameter with min 2 and max 10, the list is 2 and 10 (exact), then 0 and
            // 20 (past the bounds), then 0 and -1 (not exact, since neither lies within). The
            // offset max(1, |bound|) goes past a bound even when that bound is zero.
            std::vector<std::pair<double, bool>> values;  // value, whether it must be held exactly
            if (param.min) values.push_back({*param.min, true});
            if (param.max) values.push_back({*param.max, true});
            if (param.min) values.push_back({*param.min - std::max(1.0, std::fabs(*param.min)), false});
            if (param.max) values.push_back({*param.max + std::max(1.0, std::fabs(*param.max)), false});
            // 0 and -1 must be held exactly only when the bounds contain them.
            for (double v : {0.0, -1.0}) values.push_back({v, WithinBounds(param, v)});
            if (param.dtype == module::kDtypeReal)
                for (double v : {inf, -inf, std::numeric_limits<double>::quiet_NaN()}) values.push_back({v, false});

            // One node per parameter serves all its values, so each value is set on top of the one
            // before.
            auto node = module::PluginNode::Create(host.handles(), *p);
            if (!node) return Fail(std::to_string(p->id) + ": the allocator gave no instance");
            for (auto [value, exact] : values) {
                const std::string what =
                    std::to_string(p->id) + " parameter " + param.symbol + " set to " + Number(value);
                const Value given =
                    param.dtype == module::kDtypeReal ? Value(value) : Value(int32_t(std::clamp(value, -2e9, 2e9)));
                // The value before the set is kept, so a refused set can be checked for leaving it
                // unchanged.
                const Value* before = node->data.data.Find(param.id);
                const std::optional<double> old = before ? Numeric(*before) : std::nullopt;
                const bool taken = node->SetParameter(Id(param.id, param.dtype), given);
                const Value* held = node->data.data.Find(param.id);
                const std::optional<double> now = held ? Numeric(*held) : std::nullopt;
                ++checked;
                // A value within the bounds must not be refused. Any other refusal must leave the
                // held value the same, with NaN counting as equal to NaN.
                if (!taken) {
                    if (exact) return Fail(what + ": refused although within the bounds");
                    if (!SameNumber(old, now)) return Fail(what + ": refused, yet the value changed");
                    continue;
                }
                // An accepted value may be moved, for example 20 stored as 10 under max 10, but it
                // must end up within the bounds. An exact value must be held unchanged.
                if (!now || !WithinBounds(param, *now))
                    return Fail(what + ": holds " + (now ? Number(*now) : "nothing"));
                if (exact && *now != value) return Fail(what + ": holds " + Number(*now));
                // A portal shader must render with whatever the bounds let through.
                if (portal && p->id == portal_id) {
                    node->data.data.SetFilename(filename_param, FilePath{ReferenceScenePath(work_dir)});
                    module::InitRenderStruct irs{};
                    irs.time = Time{0, 1};
                    irs.thread_count = 1;
                    node->InitRender(irs);
                    const bool finite = FiniteSamples(*node);
                    node->FreeRender();
                    ++rendered;
                    if (!finite) return Fail(what + ": a sample is not a finite colour");
                }
            }
        }
    }
    // Violations are checked while the module is still loaded, before End resets nothing but
    // unloads it.
    if (host.violations().Count() > 0) return Fail("handle check: " + host.violations().Lines()[0]);
    const std::string leaks = s.End();
    if (!leaks.empty()) return Fail("blocks live after the end: " + leaks);
    // The leak check runs first, so a module with no bounded parameter can still fail on leaks.
    if (checked == 0) return Skip("no bounded parameter");
    return Pass(std::to_string(checked) + " values at and past the bounds held within them; " +
                std::to_string(rendered) + " renders at the bounds gave finite colours");
}

CaseOutcome PortalRender(Host& host, const std::string& file, const std::string& reference, uint64_t fail_nth,
                         bool count) {
    LifecycleOptions options;
    options.module = file;
    options.reference = reference;
    options.fail_nth = fail_nth;
    LifecycleReport report = RunPortalLifecycle(host, options);
    CaseOutcome outcome;
    outcome.detail = report.detail;
    // Only the count case reports the allocation count.
    if (count) outcome.allocations = report.allocations;
    if (!report.ok) {
        outcome.result = Result::Fail;
        return outcome;
    }
    outcome.result = Result::Pass;
    // With no portal shader found, the count case passes and the plain render cases are skipped. A
    // sweep case with a fault keeps its pass.
    if (report.shader_id == 0 && fail_nth == 0) outcome.result = count ? Result::Pass : Result::Skip;
    // Without a fault a named scene must show, and no scene must show white.
    if (fail_nth == 0 && report.shader_id != 0 && !count) {
        const Portal want = reference.empty() ? Portal::White : Portal::Traced;
        if (report.seen != want) {
            outcome.result = Result::Fail;
            outcome.detail = std::string("the portal shows ") + PortalName(report.seen) + ", not " + PortalName(want);
        }
    }
    return outcome;
}

}  // namespace

const char* ResultName(CaseOutcome::Result result) {
    switch (result) {
        case Result::Pass: return "pass";
        case Result::Fail: return "fail";
        case Result::Skip: return "skip";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

// The sweep cases "alloc-fail-K" are not listed here; their K comes from another case's answer.
std::vector<std::string> FixedCases() {
    return {kStartUpCase,
            "lifecycle",
            "registrations",
            "node-defaults",
            "parameter-bounds",
            "render-without-reference",
            "render-with-reference",
            kCountCase};
}

// SweepCase(3) gives "alloc-fail-3", the name RunCase parses back.
std::string SweepCase(uint64_t k) { return "alloc-fail-" + std::to_string(k); }

std::string ReferenceScenePath(const std::string& work_dir) { return work_dir + "/reference.scene.json"; }

bool PrepareWorkDir(const std::string& work_dir, std::string& error) {
    // Binary mode writes the scene text byte for byte. The stream's state after close covers the
    // open, the write and the close, so any of them failing is caught.
    std::ofstream out(ReferenceScenePath(work_dir), std::ios::binary);
    out << ReferenceSceneText();
    out.close();
    if (!out) {
        error = "cannot write " + ReferenceScenePath(work_dir);
        return false;
    }
    return true;
}

CaseOutcome RunCase(Host& host, const std::string& name, const std::string& module, const std::string& work_dir) {
    // Only the with-reference, count and sweep cases use this path.
    const std::string reference = ReferenceScenePath(work_dir);
    if (name == kStartUpCase) return StartUp(host, module);
    if (name == "lifecycle") return Lifecycle(host, module);
    if (name == "registrations") return Registrations(host, module);
    if (name == "node-defaults") return NodeDefaults(host, module);
    if (name == "parameter-bounds") return ParameterBounds(host, module, work_dir);
    if (name == "render-without-reference") return PortalRender(host, module, "", 0, false);
    if (name == "render-with-reference") return PortalRender(host, module, reference, 0, false);
    if (name == kCountCase) return PortalRender(host, module, reference, 0, true);
    const std::string sweep = "alloc-fail-";
    if (name.compare(0, sweep.size(), sweep) == 0) {
        const std::string k = name.substr(sweep.size());
        // The suffix must be one to nine digits and above zero, so stoull neither throws nor
        // overflows. "alloc-fail-0", "alloc-fail-" and "alloc-fail-12a" fall through to "no case".
        if (!k.empty() && k.size() < 10 && k.find_first_not_of("0123456789") == std::string::npos && std::stoull(k) > 0)
            return PortalRender(host, module, reference, std::stoull(k), false);
    }
    return Fail("no case named '" + name + "'");
}

std::string FormatOutcome(const CaseOutcome& outcome) {
    std::string line;
    // Writes an optional "@allocations N" line, then "@result word detail". Line breaks in the
    // detail become spaces, so a Pass with detail "a\nb" yields "@result pass a b" and
    // ParseOutcome reads it back whole.
    if (outcome.allocations) line += "@allocations " + std::to_string(*outcome.allocations) + "\n";
    std::string detail = outcome.detail;
    for (char& c : detail)
        if (c == '\n' || c == '\r') c = ' ';
    line += std::string("@result ") + ResultName(outcome.result) + " " + detail + "\n";
    return line;
}

bool ParseOutcome(const std::string& output, CaseOutcome& outcome) {
    bool found = false;
    std::istringstream lines(output);
    // Every line is scanned and other output is ignored. A later "@result" or "@allocations" line
    // overwrites an earlier one.
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("@allocations ", 0) == 0) {
            try {
                // 13 is the length of "@allocations ". A number that cannot be parsed clears the
                // count instead of failing the read.
                outcome.allocations = std::stoull(line.substr(13));
            } catch (const std::exception&) {
                outcome.allocations.reset();
            }
        } else if (line.rfind("@result ", 0) == 0) {
            // 8 is the length of "@result ". The word runs to the first space, and any word other
            // than pass or skip reads as Fail.
            std::string rest = line.substr(8);
            std::string word = rest.substr(0, rest.find(' '));
            // "@result pass" with nothing after the word gives an empty detail.
            outcome.detail = rest.size() > word.size() ? rest.substr(word.size() + 1) : "";
            if (word == "pass")
                outcome.result = Result::Pass;
            else if (word == "skip")
                outcome.result = Result::Skip;
            else
                outcome.result = Result::Fail;
            found = true;
        }
    }
    return found;
}

}  // namespace rh::validate
