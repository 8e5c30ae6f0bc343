// Writes the GLSL of a shadow's blur pass for one size, its Gaussian weights
// and tap offsets worked out here and written into the code, for the build to
// compile with qsb. Run by the build only:
//
//   blurshadergen drop RADIUS KERNEL_RADIUS OUT.frag
//       The drop shadow's pass: the source's alpha over 2 * KERNEL_RADIUS + 1
//       taps spread evenly over RADIUS pixels on either side, deviation
//       (RADIUS + 1) / 3.3333, turned into `color` (uniforms as
//       dropshadow_any.frag).
//   blurshadergen inner RADIUS MAXIMUM_RADIUS OUT.frag
//       The inner shadow's pass: the source's colour over 2 * MAXIMUM_RADIUS
//       taps from -RADIUS + 0.5 to RADIUS - 0.5 pixels, deviation
//       max(0.1, (RADIUS + 1) / 3.3333) (uniforms as innershadow_any.frag).
//
// OUT is written atomically: a failed run leaves no half-written shader.
// Exit status 0 on success, 2 on bad arguments, 1 when OUT cannot be written.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/File.h"

namespace {

constexpr int kMaxTaps = 129;

struct Tap
{
    double offset; // in pixels of the pass's direction
    double weight; // normalised: the weights of a pass sum to 1
};

double Deviation(double radius)
{
    return (radius + 1.0) / 3.3333;
}

// The drop shadow's taps: i * radius / kernelRadius pixels for i in
// [-kernelRadius, kernelRadius], weighted by the Gaussian of i taps.
std::vector<Tap> DropTaps(double radius, int kernelRadius)
{
    const double deviation = std::max(0.00001, Deviation(radius));
    const double spread = kernelRadius > 0 ? radius / kernelRadius : 0.0;
    std::vector<Tap> taps;
    double sum = 0.0;
    for (int i = -kernelRadius; i <= kernelRadius; ++i) {
        const double weight = std::exp(-(i * i) / (2.0 * deviation * deviation));
        taps.push_back({i * spread, weight});
        sum += weight;
    }
    for (Tap& tap : taps)
        tap.weight /= sum;
    return taps;
}

// The inner shadow's taps: 2 * maximumRadius of them from -radius + 0.5 to
// radius - 0.5 pixels, weighted by the Gaussian of their offset.
std::vector<Tap> InnerTaps(double radius, int maximumRadius)
{
    const double deviation = std::max(0.1, Deviation(radius));
    const int count = 2 * maximumRadius;
    const double step = count > 1 ? (2.0 * radius - 1.0) / (count - 1) : 0.0;
    std::vector<Tap> taps;
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        const double offset = -radius + 0.5 + i * step;
        const double weight = std::exp(-(offset * offset) / (2.0 * deviation * deviation));
        taps.push_back({offset, weight});
        sum += weight;
    }
    for (Tap& tap : taps)
        tap.weight /= sum;
    return taps;
}

std::string Number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    std::string number = text;
    if (number.find_first_of(".eE") == std::string::npos)
        number += ".0";
    return number;
}

std::string DropShader(double radius, int kernelRadius)
{
    std::ostringstream glsl;
    glsl << "#version 440\n"
         << "// Generated: the drop shadow's blur of radius " << Number(radius) << " over " << 2 * kernelRadius + 1
         << " taps.\n"
         << "layout(location = 0) in vec2 qt_TexCoord0;\n"
         << "layout(location = 0) out vec4 fragColor;\n"
         << "layout(std140, binding = 0) uniform buf {\n"
         << "    mat4 qt_Matrix;\n"
         << "    float qt_Opacity;\n"
         << "    vec2 dirstep;\n"
         << "    vec4 color;\n"
         << "    float thickness;\n"
         << "};\n"
         << "layout(binding = 1) uniform sampler2D source;\n"
         << "void main()\n"
         << "{\n"
         << "    float alpha = 0.0;\n";
    for (const Tap& tap : DropTaps(radius, kernelRadius))
        glsl << "    alpha += " << Number(tap.weight) << " * texture(source, qt_TexCoord0 + dirstep * "
             << Number(tap.offset) << ").a;\n";
    glsl << "    fragColor = color * clamp(alpha / thickness, 0.0, 1.0) * qt_Opacity;\n"
         << "}\n";
    return glsl.str();
}

std::string InnerShader(double radius, int maximumRadius)
{
    std::ostringstream glsl;
    glsl << "#version 440\n"
         << "// Generated: the inner shadow's blur of radius " << Number(radius) << " over " << 2 * maximumRadius
         << " taps.\n"
         << "layout(location = 0) in vec2 qt_TexCoord0;\n"
         << "layout(location = 0) out vec4 fragColor;\n"
         << "layout(std140, binding = 0) uniform buf {\n"
         << "    mat4 qt_Matrix;\n"
         << "    float qt_Opacity;\n"
         << "    vec2 pixelStep;\n"
         << "};\n"
         << "layout(binding = 1) uniform sampler2D source;\n"
         << "void main()\n"
         << "{\n"
         << "    vec4 sum = vec4(0.0);\n";
    for (const Tap& tap : InnerTaps(radius, maximumRadius))
        glsl << "    sum += " << Number(tap.weight) << " * texture(source, qt_TexCoord0 + pixelStep * "
             << Number(tap.offset) << ");\n";
    glsl << "    fragColor = sum * qt_Opacity;\n"
         << "}\n";
    return glsl.str();
}

bool ParseNumber(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value) && value >= 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    double radius = 0.0;
    double taps = 0.0;
    const std::string kind = argc == 5 ? argv[1] : "";
    if ((kind != "drop" && kind != "inner") || !ParseNumber(argv[2], radius) || !ParseNumber(argv[3], taps)
        || taps != std::floor(taps)) {
        std::cerr << "usage: blurshadergen drop RADIUS KERNEL_RADIUS OUT.frag\n"
                  << "       blurshadergen inner RADIUS MAXIMUM_RADIUS OUT.frag\n";
        return 2;
    }
    const int count = static_cast<int>(taps);
    if ((kind == "drop" && 2 * count + 1 > kMaxTaps) || (kind == "inner" && (count < 1 || 2 * count > kMaxTaps))) {
        std::cerr << "blurshadergen: " << kind << " blur of " << count << " is outside the taps a pass takes (at most "
                  << kMaxTaps << ")\n";
        return 2;
    }
    const std::string shader = kind == "drop" ? DropShader(radius, count) : InnerShader(radius, count);
    try {
        kit::WriteFileAtomically(argv[4], shader);
    } catch (const std::runtime_error& e) {
        std::cerr << "blurshadergen: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
