#version 440
// The inner shadow laid on its source: where the blurred outside reaches in,
// the source's colour gives way to `color` (fully once the blur's alpha
// passes `spread`), within the source's own alpha.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float spread;
    vec4 color;
};
layout(binding = 1) uniform sampler2D original;
layout(binding = 2) uniform sampler2D shadow;

void main()
{
    vec4 source = texture(original, qt_TexCoord0);
    float reach = clamp(texture(shadow, qt_TexCoord0).a / spread, 0.0, 1.0);
    vec3 shaded = mix(source.rgb, color.rgb * source.a, reach);
    fragColor = vec4(shaded, source.a) * source.a * qt_Opacity;
}
