#include "didod/core/lights/PhotometricFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "hv_core/fs/Fs.h"
#include "hv_core/log/Log.h"
#include "hv_core/text/String.h"

namespace hv::didod {

namespace {

constexpr size_t kMaxAngles = 10000;
constexpr size_t kMaxValues = 4000000;

// Numbers separated by blanks, commas or line ends.
class NumberReader {
public:
    explicit NumberReader(const std::string& s, size_t pos = 0) : m_s(s), m_pos(pos) { }
    bool next(double& v)
    {
        while (m_pos < m_s.size() && (std::isspace(uint8_t(m_s[m_pos])) || m_s[m_pos] == ',')) ++m_pos;
        if (m_pos >= m_s.size()) return false;
        const char* start = m_s.c_str() + m_pos;
        char* end = nullptr;
        errno = 0;
        v = std::strtod(start, &end);
        if (end == start || !std::isfinite(v)) return false;
        m_pos += size_t(end - start);
        return true;
    }

private:
    const std::string& m_s;
    size_t m_pos;
};

bool ascending(const std::vector<double>& a, double lo, double hi)
{
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] < lo || a[i] > hi) return false;
        if (i > 0 && !(a[i] > a[i - 1])) return false;
    }
    return true;
}

// Linear interpolation in an ascending table; the position of x as index + fraction.
void locate(const std::vector<double>& t, double x, size_t& i, double& f)
{
    if (t.size() < 2 || x <= t.front()) {
        i = 0, f = 0;
        return;
    }
    if (x >= t.back()) {
        i = t.size() - 2, f = 1;
        return;
    }
    i = size_t(std::upper_bound(t.begin(), t.end(), x) - t.begin()) - 1;
    f = (x - t[i]) / (t[i + 1] - t[i]);
}

// Expands planes over [0, last] with a mirror symmetry to the full circle.
void mirror(PhotometricData& d, double about)
{
    const size_t nv = d.vertical.size(), nh = d.horizontal.size();
    std::vector<double> h = d.horizontal, c = d.candela;
    for (size_t k = nh - 1; k-- > 0;) {
        double a = 2 * about - d.horizontal[k];
        if (a <= h.back() || a > 360) continue;
        h.push_back(a);
        c.insert(c.end(), d.candela.begin() + long(k * nv), d.candela.begin() + long((k + 1) * nv));
    }
    d.horizontal = std::move(h);
    d.candela = std::move(c);
}

// Brings the horizontal planes to start at 0 and cover the circle for the symmetries the
// planes imply.
bool completeHorizontal(PhotometricData& d, std::string& error)
{
    if (d.horizontal.size() == 1) return true;
    const double last = d.horizontal.back();
    if (d.horizontal.front() != 0) {
        error = "horizontal angles must start at 0";
        return false;
    }
    if (std::fabs(last - 90) < 1e-9) {
        mirror(d, 90);
        mirror(d, 180);
    } else if (std::fabs(last - 180) < 1e-9) {
        mirror(d, 180);
    } else if (last < 360 - 1e-9) {
        // Planes up to an angle that implies no symmetry: the remaining circle is
        // interpolated between the last plane and plane 0.
    }
    return true;
}

bool finish(PhotometricData& d, std::string& error)
{
    if (!ascending(d.vertical, 0, 180)) {
        error = "vertical angles must ascend within 0 to 180 degrees";
        return false;
    }
    if (!ascending(d.horizontal, 0, 360)) {
        error = "horizontal angles must ascend within 0 to 360 degrees";
        return false;
    }
    for (double& v : d.candela) {
        if (!std::isfinite(v)) {
            error = "an intensity is not a number";
            return false;
        }
        v = std::max(v, 0.0);
    }
    return completeHorizontal(d, error);
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool readCount(NumberReader& r, size_t& out, size_t max)
{
    double v;
    if (!r.next(v) || v < 0 || v > double(max) || v != std::floor(v)) return false;
    out = size_t(v);
    return true;
}

} // namespace

double PhotometricData::intensity(double vDeg, double hDeg) const
{
    if (empty() || !std::isfinite(vDeg) || !std::isfinite(hDeg)) return 0;
    if (vDeg < vertical.front() - 1e-9 || vDeg > vertical.back() + 1e-9) return 0;
    const size_t nv = vertical.size();
    size_t iv = 0, ih0 = 0, ih1 = 0;
    double fv = 0, fh = 0;
    locate(vertical, vDeg, iv, fv);
    size_t iv1 = nv > 1 ? iv + 1 : iv;
    if (horizontal.size() > 1) {
        double h = std::fmod(hDeg, 360.0);
        if (h < 0) h += 360;
        if (h >= horizontal.back()) {
            // Between the last plane and plane 0 (at 360).
            ih0 = horizontal.size() - 1, ih1 = 0;
            double span = 360 - horizontal.back();
            fh = span > 0 ? (h - horizontal.back()) / span : 0;
        } else {
            locate(horizontal, h, ih0, fh);
            ih1 = ih0 + 1;
        }
    }
    auto at = [&](size_t h, size_t v) { return candela[h * nv + v]; };
    double a = at(ih0, iv) * (1 - fv) + at(ih0, iv1) * fv;
    double b = at(ih1, iv) * (1 - fv) + at(ih1, iv1) * fv;
    return a * (1 - fh) + b * fh;
}

bool parseIes(const std::string& text, PhotometricData& out, std::string& error)
{
    out = PhotometricData();
    size_t tilt = text.find("TILT=");
    if (tilt == std::string::npos) {
        error = "no TILT line";
        return false;
    }
    size_t eol = text.find('\n', tilt);
    if (eol == std::string::npos) {
        error = "the file ends after its TILT line";
        return false;
    }
    std::string tiltValue = text.substr(tilt + 5, eol - tilt - 5);
    while (!tiltValue.empty() && std::isspace(uint8_t(tiltValue.back()))) tiltValue.pop_back();
    NumberReader r(text, eol + 1);
    double v;
    if (tiltValue == "INCLUDE") {
        // Lamp-to-luminaire geometry, then pairs of tilt angles and factors (not used).
        size_t pairs;
        if (!r.next(v) || !readCount(r, pairs, kMaxAngles)) {
            error = "malformed tilt data";
            return false;
        }
        for (size_t i = 0; i < 2 * pairs; ++i)
            if (!r.next(v)) {
                error = "truncated tilt data";
                return false;
            }
    }
    double lamps, lumens, multiplier, photometricType, unitsType, width, length, height, ballast, future,
        watts;
    size_t nv, nh;
    if (!r.next(lamps) || !r.next(lumens) || !r.next(multiplier) || !readCount(r, nv, kMaxAngles)
        || !readCount(r, nh, kMaxAngles) || !r.next(photometricType) || !r.next(unitsType) || !r.next(width)
        || !r.next(length) || !r.next(height) || !r.next(ballast) || !r.next(future) || !r.next(watts)) {
        error = "malformed or truncated header numbers";
        return false;
    }
    if (nv == 0 || nh == 0 || nv * nh > kMaxValues) {
        error = "the angle counts must be positive";
        return false;
    }
    out.vertical.resize(nv);
    out.horizontal.resize(nh);
    out.candela.resize(nv * nh);
    for (double& a : out.vertical)
        if (!r.next(a)) {
            error = "truncated vertical angles";
            return false;
        }
    for (double& a : out.horizontal)
        if (!r.next(a)) {
            error = "truncated horizontal angles";
            return false;
        }
    double scale = multiplier * (ballast > 0 ? ballast : 1.0);
    for (double& c : out.candela) {
        if (!r.next(c)) {
            error = "truncated candela values";
            return false;
        }
        c *= scale;
    }
    // Type B and A files (photometric types 2 and 3) measure about other axes; their
    // vertical range -90..90 maps onto 0..180 about the same axis for a simple reading.
    if (photometricType != 1 && !out.vertical.empty() && out.vertical.front() < 0)
        for (double& a : out.vertical) a += 90;
    if (!finish(out, error)) return false;
    return true;
}

bool parseEulumdat(const std::string& text, PhotometricData& out, std::string& error)
{
    out = PhotometricData();
    std::vector<std::string> lines = splitLines(text);
    size_t pos = 0;
    auto number = [&](double& v) {
        if (pos >= lines.size()) return false;
        NumberReader r(lines[pos++]);
        return r.next(v);
    };
    auto count = [&](size_t& n, size_t max) {
        double v;
        if (!number(v) || v < 0 || v > double(max) || v != std::floor(v)) return false;
        n = size_t(v);
        return true;
    };
    double d;
    size_t sym, mc, ng, lampSets;
    pos = 1; // line 1: company
    if (!number(d) || !count(sym, 4) || !count(mc, kMaxAngles) || !number(d) || !count(ng, kMaxAngles)) {
        error = "malformed header (lines 2 to 6)";
        return false;
    }
    pos = 21; // lines 22 to 25: downward flux fraction, light output ratio, conversion factor, tilt
    double conversion = 1;
    if (!number(d) || !number(d) || !number(conversion) || !number(d) || !count(lampSets, 20)
        || lampSets == 0) {
        error = "malformed lamp data (lines 22 to 26)";
        return false;
    }
    // Per lamp set: number, type, total flux, colour, rendering index, wattage (one line each
    // of the six groups).
    double totalFlux = 0;
    size_t fluxLine = pos + 2 * lampSets;
    for (size_t i = 0; i < lampSets; ++i) {
        pos = fluxLine + i;
        double flux;
        if (!number(flux)) {
            error = "malformed lamp flux";
            return false;
        }
        totalFlux += flux;
    }
    pos = 26 + 6 * lampSets + 10; // after the ten direct ratios
    if (mc == 0 || ng == 0) {
        error = "the angle counts must be positive";
        return false;
    }
    std::vector<double> cAngles(mc), gAngles(ng);
    for (double& a : cAngles)
        if (!number(a)) {
            error = "truncated C-plane angles";
            return false;
        }
    for (double& a : gAngles)
        if (!number(a)) {
            error = "truncated gamma angles";
            return false;
        }
    // The planes stored for each symmetry: index of the first and the count.
    size_t first = 0, stored = mc;
    switch (sym) {
    case 1:
        stored = 1;
        break;
    case 2:
        stored = mc / 2 + 1;
        break;
    case 3:
        first = 3 * mc / 4, stored = mc / 2 + 1;
        break;
    case 4:
        stored = mc / 4 + 1;
        break;
    default:
        break;
    }
    if (sym >= 2 && mc % 4 != 0) {
        error = "the C-plane count does not suit the symmetry";
        return false;
    }
    if (stored * ng > kMaxValues) {
        error = "too many intensities";
        return false;
    }
    std::vector<double> values(stored * ng);
    for (double& v : values)
        if (!number(v)) {
            error = "truncated intensities";
            return false;
        }
    // cd per 1000 lm, times the lamps' flux.
    double scale = totalFlux / 1000.0 * (conversion > 0 ? conversion : 1.0);
    out.vertical = gAngles;
    if (sym == 1) {
        out.horizontal = {0};
        out.candela = values;
        for (double& v : out.candela) v *= scale;
        return finish(out, error);
    }
    // The full circle of planes: each plane's stored source by symmetry.
    out.horizontal = cAngles;
    out.candela.assign(mc * ng, 0);
    for (size_t k = 0; k < mc; ++k) {
        size_t src = k;
        switch (sym) {
        case 2:
            src = k <= mc / 2 ? k : mc - k;
            break;
        case 3: {
            size_t rel = (k + mc - first) % mc; // from C270 through C0 to C90
            src = rel <= mc / 2 ? rel : mc - rel;
            break;
        }
        case 4: {
            size_t q = k % (mc / 2);
            src = q <= mc / 4 ? q : mc / 2 - q;
            break;
        }
        default:
            break;
        }
        if (src >= stored) src = stored - 1;
        for (size_t g = 0; g < ng; ++g) out.candela[k * ng + g] = values[src * ng + g] * scale;
    }
    return finish(out, error);
}

bool readPhotometricFile(const std::string& path, PhotometricData& out)
{
    out = PhotometricData();
    if (!hv::fs::isReadableFile(hv::String(path.c_str()))) {
        hv::logError("Cannot read the light profile \"%s\".", path.c_str());
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        hv::logError("Cannot read the light profile \"%s\".", path.c_str());
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string ext = path.size() >= 4 ? path.substr(path.size() - 4) : std::string();
    for (char& c : ext) c = char(std::tolower(uint8_t(c)));
    std::string error;
    bool ies = ext == ".ies" || (ext != ".ldt" && text.find("TILT=") != std::string::npos);
    bool ok = ies ? parseIes(text, out, error) : parseEulumdat(text, out, error);
    if (!ok) {
        hv::logError("Cannot use the light profile \"%s\": %s.", path.c_str(), error.c_str());
        out = PhotometricData();
    }
    return ok;
}

} // namespace hv::didod
