#pragma once
// The environments in the least form the environment gathering needs: a colour dome, an
// analytic sky that keeps its node, an image dome with its spherical map and emitter, and
// the directional (sun) emitter with its environment link. Each reader here only records
// the nodes it was given; the lights and environments complete them (parameters, images).
#include "didod/core/lights/Emitter.h"
#include "didod_sdk/api/Handles.h"

namespace hv::didod {

class Intersector;

class Environment {
public:
    virtual ~Environment() = default;
    hv::didod_sdk::Node node; // the node the environment was last read from
};

class ColorDome : public Environment {
public:
    // An empty node gives the colour dome's defaults.
    bool readParams(const hv::didod_sdk::Node& n)
    {
        node = n;
        return true;
    }
};

class HosekSky : public Environment {
public:
    bool readParams(const hv::didod_sdk::Node& n)
    {
        node = n;
        return true;
    }
};

// What every slot's image-dome reader receives for loading its image.
struct IblLoader { };

class Ibl : public Environment {
public:
    // Reads the image dome of one slot; without an image the spherical map stays empty.
    bool readParams(IblLoader&, const hv::didod_sdk::Node& environment, const hv::didod_sdk::Node& over,
        unsigned slotIndex)
    {
        node = environment;
        override = over;
        slot = slotIndex;
        return true;
    }

    Intersector* sphericalMap = nullptr; // the map as an intersector; null without an image
    Emitter emitter;
    hv::didod_sdk::Node override;
    unsigned slot = 0;
};

class EmitterDirectional : public Emitter {
public:
    // Reads the sun of a sun-bearing node; an empty node leaves the emitter without a sun.
    bool readParams(const hv::didod_sdk::Node& n)
    {
        sunNode = n;
        return true;
    }

    bool fixedPlacement() const override { return fixed; }

    hv::didod_sdk::Node sunNode;
    Environment* environment = nullptr; // set and cleared by the environment gathering
    bool fixed = false;
};

} // namespace hv::didod
