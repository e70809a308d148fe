#include "didod/core/surfaces/SubdivisionOptions.h"

#include "hv_core/log/Log.h"

namespace hv::didod {

namespace {

using OpenSubdiv::Sdc::Options;

template <class T, size_t N>
bool match(const hv::String& text, const char* const (&names)[N], const T (&values)[N], T& out)
{
    for (size_t i = 0; i < N; ++i)
        if (text.compareNoCase(hv::String(names[i])) == 0) {
            out = values[i];
            return true;
        }
    return false;
}

} // namespace

OpenSubdiv::Sdc::SchemeType readSubdivisionOptions(Options& options, const hv::didod_sdk::Input& source)
{
    const hv::String boundary = source["vtxBoundaryInterp"].asString(false, nullptr);
    const hv::String fvar = source["fvarLinearInterp"].asString(false, nullptr);
    (void)source["creaseMethod"].asString(false, nullptr);
    const hv::String tri = source["triSubdiv"].asString(false, nullptr);
    (void)source["crease"].asReal(false, nullptr);
    const hv::String scheme = source["scheme"].asString(false, nullptr);
    options.SetCreasingMethod(Options::CREASE_CHAIKIN);

    Options::VtxBoundaryInterpolation b;
    if (match(boundary, {"none", "edgesOnly", "edgesAndCorners"},
            {Options::VTX_BOUNDARY_NONE, Options::VTX_BOUNDARY_EDGE_ONLY,
                Options::VTX_BOUNDARY_EDGE_AND_CORNER},
            b))
        options.SetVtxBoundaryInterpolation(b);
    else
        hv::logError("Unknown SubD vtxBoundaryInterp value: %s.", boundary.buf());

    Options::FVarLinearInterpolation f;
    if (match(fvar, {"none", "cornersOnly", "cornersPlus1", "cornersPlus2", "boundaries", "all"},
            {Options::FVAR_LINEAR_NONE, Options::FVAR_LINEAR_CORNERS_ONLY, Options::FVAR_LINEAR_CORNERS_PLUS1,
                Options::FVAR_LINEAR_CORNERS_PLUS2, Options::FVAR_LINEAR_BOUNDARIES,
                Options::FVAR_LINEAR_ALL},
            f))
        options.SetFVarLinearInterpolation(f);
    else
        hv::logError("Unknown SubD fvarLinearInterp value: %s.", fvar.buf());

    Options::TriangleSubdivision t;
    if (match(tri, {"catmark", "smooth"}, {Options::TRI_SUB_CATMARK, Options::TRI_SUB_SMOOTH}, t))
        options.SetTriangleSubdivision(t);
    else
        hv::logError("Unknown SubD triSubdiv value: %s.", tri.buf());

    using OpenSubdiv::Sdc::SchemeType;
    SchemeType s = OpenSubdiv::Sdc::SCHEME_CATMARK;
    if (!match(scheme, {"catmark", "loop", "bilinear"},
            {OpenSubdiv::Sdc::SCHEME_CATMARK, OpenSubdiv::Sdc::SCHEME_CATMARK,
                OpenSubdiv::Sdc::SCHEME_BILINEAR},
            s))
        hv::logError("Unknown SubD scheme value: %s.", scheme.buf());
    return s;
}

} // namespace hv::didod
