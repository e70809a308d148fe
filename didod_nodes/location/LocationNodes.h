#pragma once
// Node info blocks of the location and solar-context kinds.
#include "didod_sdk/graph/NodeSlots.h"

namespace hv::didod_sdk {

struct LocationNodeInfo {
    auto slots() { return std::tie(city, latitude, longitude, outUtcOffset); }

    NodeInputSlot<hv::String> city {"city"};
    NodeInputSlot<double> latitude {"latitude"};
    NodeInputSlot<double> longitude {"longitude"};
    NodeOutputSlot outUtcOffset {"outUtcOffset"};
    double utcOffset = 0.0; // hours, set at Prep
};

struct SolarContextNodeInfo {
    auto slots()
    {
        return std::tie(day, month, year, hour, minute, second, useDst, city, latitude, longitude, rotation,
            direction, dateTime, location, outAngles, outDir, outXform, outUtcOffset);
    }

    NodeInputSlot<unsigned long> day {"day"};
    NodeInputSlot<hv::String> month {"month"};
    NodeInputSlot<long> year {"year"};
    NodeInputSlot<unsigned long> hour {"hour"};
    NodeInputSlot<unsigned long> minute {"minute"};
    NodeInputSlot<unsigned long> second {"second"};
    NodeInputSlot<bool> useDst {"useDst"};
    NodeInputSlot<hv::String> city {"city"};
    NodeInputSlot<double> latitude {"latitude"};
    NodeInputSlot<double> longitude {"longitude"};
    NodeInputSlot<double> rotation {"rotation"};
    NodeInputSlot<interfaces::INode*> direction {"direction"};
    NodeInputSlot<interfaces::INode*> dateTime {"dateTime"};
    NodeInputSlot<interfaces::INode*> location {"location"};
    NodeOutputSlot outAngles {"outAngles"};
    NodeOutputSlot outDir {"outDir"};
    NodeOutputSlot outXform {"outXform"};
    NodeOutputSlot outUtcOffset {"outUtcOffset"};
    double angles[2] = {0.0, 0.0}; // altitude, azimuth (radians)
    double orientation[9] = {};    // 3x3, row by row
    double utcOffset = 0.0;        // hours
};

} // namespace hv::didod_sdk
