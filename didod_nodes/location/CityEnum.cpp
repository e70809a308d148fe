// The values of the "city" inputs of the location, solar-context and sky kinds: the named
// places whose coordinates the kinds know, after "Custom" for typed-in coordinates.
#include "hv_core/text/StringVector.h"

extern "C" __attribute__((visibility("default"))) void city_enumValues(hv::StringVector* values)
{
    if (!values) return;
    values->clear();
    for (const char* city : {"Custom", "Barcelona", "Madrid", "Minneapolis"}) values->push_back(city);
}
