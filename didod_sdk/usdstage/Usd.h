#pragma once
// The whole stage layer.
#include "didod_sdk/usdstage/Diagnostic.h"
#include "didod_sdk/usdstage/Geom.h"
#include "didod_sdk/usdstage/Lux.h"
#include "didod_sdk/usdstage/Render.h"
#include "didod_sdk/usdstage/Shade.h"
#include "didod_sdk/usdstage/Stage.h"
#include "didod_sdk/usdstage/TextReader.h"
