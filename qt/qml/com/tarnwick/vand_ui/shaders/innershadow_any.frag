#version 440
// The inner shadow's blur pass for a size without a shader of its own: the
// source over `taps` taps from -radius + 0.5 to radius - 0.5 pixels along
// `pixelStep` (one pixel), weighted by a Gaussian of the given deviation (in
// pixels). At most 128 taps.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 pixelStep;
    float radius;
    float taps;
    float deviation;
};
layout(binding = 1) uniform sampler2D source;

void main()
{
    int count = int(min(taps, 128.0));
    float spacing = count > 1 ? (2.0 * radius - 1.0) / float(count - 1) : 0.0;
    float falloff = -0.5 / (deviation * deviation);
    vec4 color = vec4(0.0);
    float sum = 0.0;
    for (int i = 0; i < 128; ++i) {
        if (i >= count)
            break;
        float offset = -radius + 0.5 + float(i) * spacing;
        float weight = exp(offset * offset * falloff);
        color += weight * texture(source, qt_TexCoord0 + pixelStep * offset);
        sum += weight;
    }
    fragColor = sum > 0.0 ? color / sum * qt_Opacity : vec4(0.0);
}
