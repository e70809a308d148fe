// The city presets of the location, solar-context and sky kinds: choosing a city writes its
// coordinates, editing a coordinate selects the city that both coordinates match, or "Custom".
#include <cmath>

#include "didod_nodes/NodeKind.h"
#include "didod_sdk/api/Handles.h"

using hv::didod_nodes::IInput;
using namespace hv::didod_sdk;

namespace {

struct CityPreset {
    const char* name;
    double latitude, longitude;
};

// Every value of city_enumValues but "Custom"; the first row is the kinds' default place.
constexpr CityPreset kCities[] = {
    {"Barcelona", 41.3870165, 2.170094},
    {"Madrid", 40.41539, -3.707425},
    {"Minneapolis", 44.9778, -93.265},
};

constexpr double kTolerance = 0.001; // degrees

// Assigns value unless the input already holds it within the tolerance (then no edit, no undo).
void setCoordinate(const Node& node, const char* name, double value)
{
    Input in = node.input(hv::String(name));
    if (std::fabs(in.asReal(false, nullptr) - value) > kTolerance) in.set(value);
}

bool placeChanged(IInput* changed)
{
    if (!changed) return true;
    const Input edited(changed);
    const Node node = edited.node();
    if (node.isNullHandle()) return true;
    const hv::String name = edited.name();
    if (name == "city") {
        const hv::String city = edited.asString(false, nullptr);
        if (city == "Custom") return true;
        for (const CityPreset& c : kCities)
            if (city == c.name) {
                setCoordinate(node, "latitude", c.latitude);
                setCoordinate(node, "longitude", c.longitude);
                break;
            }
    } else if (name == "latitude" || name == "longitude") {
        const double latitude = node.input(hv::String("latitude")).asReal(false, nullptr);
        const double longitude = node.input(hv::String("longitude")).asReal(false, nullptr);
        const char* chosen = "Custom";
        for (const CityPreset& c : kCities)
            if (std::fabs(latitude - c.latitude) < kTolerance
                && std::fabs(longitude - c.longitude) < kTolerance) {
                chosen = c.name;
                break;
            }
        Input city = node.input(hv::String("city"));
        if (city.asString(false, nullptr) != chosen) city.set(hv::String(chosen));
    }
    return true;
}

} // namespace

DIDOD_NODE_EXPORT bool locationChanged(IInput* input) { return placeChanged(input); }
DIDOD_NODE_EXPORT bool solarContextChanged(IInput* input) { return placeChanged(input); }
DIDOD_NODE_EXPORT bool skyDomeChanged(IInput* input) { return placeChanged(input); }
