// Solver settings and the save schedule of the solver base.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "didod/core/devlog/DevLog.h"
#include "didod/core/solvers/SolverOld.h"
#include "hv_core/log/Log.h"

namespace hv::didod {

namespace {

// Decimal with leading blanks and a sign; 0 without digits, saturated beyond the range.
long readInteger(const hv::String& text) { return std::strtol(text.c_str(), nullptr, 10); }

uint32_t readBounces(const hv::String& text)
{
    const long v = readInteger(text);
    if (v < 0) return 1024;
    return uint32_t(std::min(v, 1024l));
}

// A pass input read as an integer; false when the pass has no such input.
bool passInteger(const hv::didod_sdk::Node& pass, const char* name, long& out)
{
    if (pass.isNullHandle()) return false;
    const hv::didod_sdk::Input input = pass.input(hv::String(name));
    if (input.isNullHandle()) return false;
    out = input.asInt(false, nullptr);
    return true;
}

// The sample threshold of a save input read as a level: -1 never, 0 at the end only.
int saveThreshold(const hv::didod_sdk::Node& pass, const char* name)
{
    long v = 0;
    if (!passInteger(pass, name, v)) return 0;
    if (v < 0) return -1;
    if (v == 0) return 0;
    return int(levelThreshold(int(std::min(v, 100l))));
}

} // namespace

bool causticsMode(hv::String const& text, uint32_t& mode)
{
    if (text == "complexityBased")
        mode = kCausticsComplexity;
    else if (text == "directIndirect" || text == "all")
        mode = kCausticsAll;
    else if (text == "onlyDirect")
        mode = kCausticsDirect;
    else if (text == "none")
        mode = kCausticsNone;
    else
        return false;
    return true;
}

void SolverOld::applySetting(const SolverSetting& setting)
{
    if (applyOwnSetting(setting)) return;
    const hv::String& name = setting.name;
    const hv::String& value = setting.value;
    if (name == "interactive") {
        interactive = value == "true";
    } else if (name == "endingMode") {
        if (value == "quality") {
            hv::logWarning("quality target not supported yet");
            settings.endingMode = kEndLevel;
        } else if (value == "level" || value == "targetNoiseOrLevel") {
            settings.endingMode = kEndLevel;
        } else if (value == "time" || value == "timeLimit") {
            settings.endingMode = kEndTime;
        } else if (value == "first" || value == "whicheverComesFirst") {
            settings.endingMode = kEndFirst;
        } else {
            hv::logWarning("Invalid 'stopAt' parameter: %s; the render ends at whichever limit comes first.",
                value.c_str());
            settings.endingMode = kEndFirst;
        }
    } else if (name == "causticsComplexity") {
        settings.causticsComplexity = std::clamp(0.01f * float(readInteger(value)), 0.01f, 1.0f);
    } else if (name == "caustics") {
        if (!causticsMode(value, settings.caustics))
            hv::logWarning(
                "Invalid 'caustics' parameter: %s; the caustics are left as they were.", value.c_str());
    } else if (name == "bouncesDiffuse") {
        settings.bouncesDiffuse = readBounces(value);
    } else if (name == "bouncesSpecular") {
        settings.bouncesSpecular = readBounces(value);
    } else if (name == "renderSeconds") {
        settings.renderSeconds = float(std::strtod(value.c_str(), nullptr));
    } else if (name == "renderLevel") {
        const long v = readInteger(value);
        settings.renderLevel = v > 99 ? -1 : int32_t(levelThreshold(int(std::max(v, 1l))));
    } else if (name == "directionalGuiding") {
        settings.directionalGuiding = value != "off";
    } else if (name == "dlGuiding") {
        settings.dlGuiding = value != "off";
    } else if (name == "daGuiding") {
        settings.daGuiding = value != "off";
    } else if (name == "rrGuiding") {
        settings.rrGuiding = value != "off";
    } else if (name == "outputPath") {
        settings.outputPath = value;
    } else if (name == "includeRenderInfo") {
        settings.includeRenderInfo = value == "true";
    } else if (name == "keepOutputFiles") {
        settings.keepOutputFiles = value == "true";
    }
}

int SolverOld::saveImageIntervalSeconds() const
{
    long v = 0;
    if (!passInteger(passNode, "saveImage", v)) return 0;
    // Clamped so that the period in seconds fits an int.
    return int(std::clamp(v, -3579139l, 3579139l) * 600);
}

int SolverOld::saveImageSamples() const { return saveThreshold(passNode, "saveImage"); }

int SolverOld::saveQsiSamples() const { return saveThreshold(passNode, "saveQsi"); }

bool SolverOld::newLevelReached() const
{
    if (abortRequested) return false;
    if (interactive) return true;
    if (passes > 0 && publishedLevel == 0) return true;
    return double(publishedLevel) < std::trunc(samplesToLevel(double(passes)));
}

bool SolverOld::shouldSaveImage(bool atEnd, bool byTime) const
{
    if (abortRequested || interactive || !savingEnabled) return false;
    if (dev->devMode() && renderTimer.seconds() < 5.0f) return false;
    if (byTime) {
        const int s = saveImageIntervalSeconds();
        if (s < 0) return false;
        if (atEnd) return true;
        if (s == 0 || stopRequested) return false;
        return imageSaveTimer.seconds() >= float(s);
    }
    const int t = saveImageSamples();
    if (t < 0) return false;
    if (atEnd) return true;
    if (t == 0 || stopRequested) return false;
    return passes >= uint32_t(t) && passes >= nextImageSaveSamples;
}

bool SolverOld::shouldSaveQsi(bool atEnd) const
{
    if (abortRequested || interactive || !savingEnabled || !usesQsiOld()) return false;
    const int t = saveQsiSamples();
    if (t < 0) return false;
    if (atEnd) return !(dev->devMode() && stopRequested && renderTimer.seconds() < 60.0f);
    if (stopRequested || dev->devMode()) return false;
    if (qsiSaveTimer.seconds() > 1800.0f) return true;
    if (t == 0) return false;
    return passes >= uint32_t(t) && passes >= nextQsiSaveSamples;
}

} // namespace hv::didod
