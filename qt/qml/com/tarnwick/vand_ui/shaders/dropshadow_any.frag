#version 440
// The drop shadow's blur pass for a size without a shader of its own: the
// source's alpha over 2 * kernelRadius + 1 taps, `spread` texels apart along
// `dirstep`, weighted by a Gaussian of the given deviation (in taps), turned
// into `color`. At most 64 taps on either side.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float spread;
    vec2 dirstep;
    float deviation;
    float kernelRadius;
    vec4 color;
    float thickness;
};
layout(binding = 1) uniform sampler2D source;

void main()
{
    int taps = int(min(kernelRadius, 64.0));
    float falloff = -0.5 / (deviation * deviation);
    vec2 stepBy = dirstep * spread;
    float alpha = texture(source, qt_TexCoord0).a;
    float sum = 1.0;
    for (int i = 1; i <= 64; ++i) {
        if (i > taps)
            break;
        float weight = exp(float(i * i) * falloff);
        alpha += weight * (texture(source, qt_TexCoord0 - stepBy * float(i)).a
                           + texture(source, qt_TexCoord0 + stepBy * float(i)).a);
        sum += 2.0 * weight;
    }
    fragColor = color * clamp(alpha / sum / thickness, 0.0, 1.0) * qt_Opacity;
}
