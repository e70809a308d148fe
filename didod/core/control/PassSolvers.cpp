// The per-pass set-up of the render front object: a solver for every pass to be rendered,
// carrying its beauty pass's settings as named text.
#include <algorithm>
#include <vector>

#include "didod/core/control/Didod.h"
#include "didod/core/control/SolverFactory.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/SolverOld.h"
#include "hv_core/log/Log.h"

namespace hv::didod {

namespace {

using hv::String;
using hv::didod_sdk::AttrType;
using hv::didod_sdk::Node;

// Inputs of the pass, read with evaluation; a missing input reads as empty or 0.
String str(const Node& n, const char* name) { return n.input(String(name)).asString(true, nullptr); }
String uintText(const Node& n, const char* name)
{
    return String::format(n.input(String(name)).asUInt(true, nullptr));
}
String intText(const Node& n, const char* name)
{
    return String::format(n.input(String(name)).asInt(true, nullptr));
}
String boolText(const Node& n, const char* name)
{
    return String::format(n.input(String(name)).asBool(true, nullptr));
}
double real(const Node& n, const char* name) { return n.input(String(name)).asReal(true, nullptr); }
String childText(const Node& n, const char* name, const char* child)
{
    return n.input(String(name)).input(String(child)).asString(true, nullptr);
}

// The solver kind a pass's "solver" names outside interactive mode.
enum class SolverKind { None, Ziziro, Legacy };
SolverKind kindOf(const String& solverName)
{
    if (solverName == "derodi" || solverName == "vovuzeza") return SolverKind::None;
    if (solverName == "ziziro") return SolverKind::Ziziro;
    return SolverKind::Legacy;
}

} // namespace

bool legacySolverPass(const Node& pass)
{
    return pass.isTypeOf("beautyPass") && kindOf(str(pass, "solver")) == SolverKind::Legacy;
}

bool passWritesRenderImage(const Node& pass)
{
    if (!legacySolverPass(pass)) return false;
    const hv::didod_sdk::Input saveQsi = pass.input(String("saveQsi"));
    return saveQsi.isNullHandle() || saveQsi.asInt(false, nullptr) >= 0;
}

namespace {

// The settings of a beauty pass, in the order they are applied (a later one of the same
// name overrides an earlier one).
std::vector<SolverSetting> beautySettings(const Node& pass)
{
    const String engineMode
        = pass.hasInput(String("engineMode"), AttrType::String) ? str(pass, "engineMode") : String();
    const double timeLimit = real(pass, "timeLimit"); // minutes
    const String solverName = str(pass, "solver");
    const char* endingKey = timeLimit > 0.00016666666294137638 ? "timeLimit" : "targetNoiseOrLevel";

    std::vector<SolverSetting> out;
    auto add = [&](const char* name, const String& value) { out.push_back({Node(), String(name), value}); };
    // The path-sampling switches both developer pass kinds carry.
    auto addSamplingSwitches = [&] {
        add("disableMis", boolText(pass, "disableMis"));
        add("uniqueUnion", boolText(pass, "uniqueUnion"));
        add("depthImportanceContribution", uintText(pass, "importanceDepth"));
        add("depthRadianceContribution", uintText(pass, "radianceDepth"));
    };
    add("endingMode", String(endingKey));
    add("renderLevel", uintText(pass, "targetLevel"));
    add("renderSeconds", String::format(timeLimit * 60.0));
    add("writeImgFromLevel", intText(pass, "saveImage"));
    add("writeQsiFromLevel", intText(pass, "saveQsi"));
    add("caustics", str(pass, "caustics"));
    add("causticsComplexity", uintText(pass, "causticsComplexity"));
    add("bouncesDiffuse", intText(pass, "bouncesDiffuse"));
    add("bouncesSpecular", intText(pass, "bouncesSpecular"));
    if (pass.isTypeOf("beautyPassDev")) {
        const double r = real(pass, "roulette");
        add("tikiMode", engineMode);
        add("maxPathDepth", uintText(pass, "indirectBounces"));
        add("roulette.bias", String::format(r > 100.0 ? 1.0 : std::max(r * 0.01, 0.0)));
        add("treeModeMaxDepth", uintText(pass, "treeModeMaxDepth"));
        addSamplingSwitches();
        add("includeRenderInfo", boolText(pass, "includeRenderInfo"));
        add("keepOutputFiles", boolText(pass, "keepOutputFiles"));
        add("directionalGuiding", childText(pass, "guiding", "directionalLights"));
        add("dlGuiding", childText(pass, "guiding", "directLighting"));
        add("rrGuiding", childText(pass, "guiding", "russianRoulette"));
        return out;
    }
    add("tikiMode", String("bpt"));
    if (solverName == "ares") add("tikiMode", String("ptmis"));
    add("maxPathDepth", String("128"));
    add("treeModeMaxDepth", String("2"));
    add("disableMis", String("false"));
    add("uniqueUnion", String("false"));
    add("depthImportanceContribution", String("2"));
    add("depthRadianceContribution", String("1"));
    add("includeRenderInfo", String("false"));
    add("keepOutputFiles", String("false"));
    if (pass.isTypeOf("beautyPassDev2")) {
        add("tikiMode", engineMode);
        addSamplingSwitches();
    }
    return out;
}

// True when a solver of the list (null entries skipped) renders the pass.
bool holdsSolverFor(const std::vector<std::unique_ptr<SolverOld>>& list, const Node& pass)
{
    return std::any_of(list.begin(), list.end(), [&](const auto& s) { return s && s->passNode == pass; });
}

} // namespace

Node Didod::settingsNodeOf() const
{
    const Node settings = m_scene->sdkScene.settings(true);
    if (settings.isNullHandle()) hv::logError("There is no settings node.");
    return settings;
}

SolverOld* Didod::initPassSolver(const Node& pass, SolverOld* existing)
{
    if (existing && !(existing->passNode == pass)) {
        hv::logError("Attempt to re-initialize solver for pass '%s' with pass '%s'.",
            existing->passName().c_str(), pass.name().c_str());
        return existing;
    }
    const Node settings = settingsNodeOf();
    SolverOld* solver = existing;
    std::vector<SolverSetting> list;
    if (pass.isTypeOf("beautyPass")) {
        if (!solver) {
            if (m_interactiveMode)
                solver = createZiziroSolver(true, settings, pass);
            else
                switch (kindOf(str(pass, "solver"))) {
                case SolverKind::None:
                    break;
                case SolverKind::Ziziro:
                    solver = createZiziroSolver(false, settings, pass);
                    break;
                case SolverKind::Legacy:
                    solver = createLegacySolver(pass);
                    break;
                }
        }
        list = beautySettings(pass);
    }
    if (!solver) return nullptr;
    for (const SolverSetting& s : list) solver->applySetting(s);
    {
        std::lock_guard<std::mutex> lock(m_modeMutex);
        solver->interactive = m_interactiveMode;
    }
    if (m_displayTransform.load()) solver->displayTransform = true;
    std::lock_guard<std::recursive_mutex> lock(m_observerMutex);
    for (DidodObserver* o : m_observers) solver->subscribe(o);
    return solver;
}

bool Didod::preparePassSolvers()
{
    std::lock_guard<std::recursive_mutex> lock(m_observerMutex);
    for (const std::unique_ptr<SolverOld>& s : m_solvers) s->stopRequest();
    m_renderQueue.stop(true, false);
    bool interactive;
    {
        std::lock_guard<std::mutex> mode(m_modeMutex);
        if (m_interactiveModeChanged) deleteSolvers();
        m_interactiveModeChanged = false;
        interactive = m_interactiveMode;
    }

    const hv::didod_sdk::NodeVector passes = m_scene->sdkScene.allPasses();
    if (passes.size() == 0) {
        hv::logError("There are no render passes.");
        return false;
    }
    // The solvers of passes still there; the others go now.
    std::vector<std::unique_ptr<SolverOld>> kept;
    for (std::unique_ptr<SolverOld>& s : m_solvers)
        if (passes.contains(s->passNode)) kept.push_back(std::move(s));
    m_solvers.clear();

    unsigned beautyCount = 0;
    bool missingSolver = false; // a pass that should render has no solver
    for (unsigned long i = 0; i < passes.size(); ++i) {
        const Node pass = passes[i];
        const bool beauty = pass.isTypeOf("beautyPass");
        bool holds = holdsSolverFor(m_solvers, pass);
        if (!holds) {
            auto k = std::find_if(
                kept.begin(), kept.end(), [&](const auto& s) { return s && s->passNode == pass; });
            if (k != kept.end()) {
                initPassSolver(pass, k->get());
                m_solvers.push_back(std::move(*k));
                holds = true;
            } else if (beauty || !interactive) {
                if (SolverOld* made = initPassSolver(pass, nullptr)) {
                    m_solvers.emplace_back(made);
                    holds = true;
                } else if (beauty && (interactive || kindOf(str(pass, "solver")) != SolverKind::None)) {
                    missingSolver = true;
                }
            }
        }
        if (beauty) ++beautyCount;
        if (interactive && holds && beautyCount >= 1) break;
    }
    kept.clear(); // the kept solvers no pass took again

    if (beautyCount > 1) hv::logWarning("Rendering more than one beauty pass.");
    if (beautyCount == 0 && interactive) hv::logError("IPR requires at least one beauty pass.");
    // A pass whose solver could not be made fails the set-up: no render leaves it out silently.
    return !m_solvers.empty() && !missingSolver;
}

bool Didod::findOrCreatePassSolver(const String& passName, uint64_t sceneHash)
{
    for (const std::unique_ptr<SolverOld>& s : m_solvers) s->stopRequest();
    m_renderQueue.stop(true, false);
    const Node pass = m_scene->sdkScene.findNode(passName);
    SolverOld* old = pass.isNullHandle() ? nullptr : findSolver(passName);
    if (!old) {
        hv::logError("Cannot find solver for pass '%s'.", passName.c_str());
        return false;
    }
    const auto at = std::find_if(m_solvers.begin(), m_solvers.end(),
        [&](const std::unique_ptr<SolverOld>& s) { return s.get() == old; });
    const size_t position = size_t(at - m_solvers.begin());
    m_solvers.erase(at);
    SolverOld* made = initPassSolver(pass, nullptr);
    if (!made) {
        hv::logError("Cannot create solver for pass '%s'.", passName.c_str());
        return false;
    }
    m_solvers.insert(m_solvers.begin() + long(position), std::unique_ptr<SolverOld>(made));
    return m_renderQueue.start(nullptr, {made}, m_scene.get(), sceneHash);
}

} // namespace hv::didod
